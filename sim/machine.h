// The simulated notebook's hardware: processor flags and TSC, the ACPI PM
// timer, CMOS, PCI functions behind CF8h/CFCh and the PCI Express window, and
// memory-mapped register regions. It is strict: an access to a port or an
// address that it does not model is reported as a violation and reads as all
// ones, so a driver bug cannot pass on a plausible value.
//
// Trace entries, numbers in the style of sim::Hex, widths in bits (8, 16, 32):
//   "IO.In8(CFDh) -> FFh"            "IO.Out8(70h, 72h)"
//   "IO.In16(CFEh) -> 4433h"         "IO.Out16(CFCh, 6h)"
//   "IO.In32(CF8h) -> 0h"            "IO.Out32(CF8h, 80000818h)"
//   "MMIO.Read16(E0010000h) -> 8086h"  "MMIO.Write32(FD6E0600h, 44000201h)"
//   "CPU.ReadFlags -> 202h"          "CPU.Cli"          "CPU.Sti"
// Every port access, MMIO access and interrupt-flag operation is recorded,
// violations included, with the value the driver saw (a written value cut to
// the access width). Three things are only counted, because a timing loop
// would flood the trace with them: 32-bit reads of the PM timer port
// (PmTimerReads), RDTSC (TscReads) and the pause hint (Pauses). Nor are the
// accesses to a port device (MapIoDevice) traced: the device keeps its own
// account, and a polled UART is read at every byte.
//
// Fault injection: every read asks Faults under its trace name without the
// result, e.g. "IO.In32(1808h)", "IO.In8(71h)", "MMIO.Read32(E0010000h)". An
// injected value (cut to the access width) replaces what the hardware
// returned; the access itself still happens, takes its time and is traced
// with the injected value.
//
// Violations read "<trace entry without its result>: <reason>", e.g.
// "IO.In8(80h): port not modeled".
//
// Nothing is mapped over anything else: the PCI Express window, MMIO regions
// and devices each claim their addresses, the PM timer, the PCI
// configuration and CMOS ports and port devices their ports, and whatever
// would overlap an earlier claim is refused and left unmapped, a violation
// "board: <what> E0000000h-E0FFFFFFh overlaps <what> E0000000h-EFFFFFFFh:
// not mapped". Otherwise one of the two would shadow the other, and a board
// would boot without a device it lists, or the driver would reach the wrong
// one, with no violation.
//
// Clock: one picosecond count drives the TSC and the PM timer. An access
// samples the hardware at the clock's value when it starts and then advances
// the clock by its cost: a port access by kIoAccessPs, an MMIO access by
// kMmioAccessPs, a pause by kPausePs. RDTSC and the flag operations take no
// simulated time. So on a fresh machine the first PM timer read returns
// PmTimerStart exactly, and an RDTSC right after it reads TscAt(kIoAccessPs).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hw/host_bus.h"
#include "sim/faults.h"
#include "sim/trace.h"

namespace sim {

struct PciLocation {
  uint8_t Bus, Device, Function;
  // Bus, then device, then function, compared as one number: every
  // configuration access looks its function up.
  uint32_t Packed() const { return uint32_t{Bus} << 16 | uint32_t{Device} << 8 | Function; }
  bool operator<(const PciLocation& o) const { return Packed() < o.Packed(); }
};

// One PCI function: 4 KiB of configuration space. A write changes what the
// header rules of its header type let it change (sim/pci_header.h: the
// identification registers are read-only, the status error bits clear on a
// 1); a byte marked ReadOnly drops every write, one marked Writable takes
// every write as written, whatever the header rules say of it. Offsets and
// widths are the caller's to keep inside the space; the Set helpers prepare
// a board and ignore all of this.
struct PciFunction {
  std::array<uint8_t, 4096> Config{};
  std::bitset<4096> ReadOnly;
  std::bitset<4096> Writable;

  uint32_t Read(uint16_t Offset, uint8_t Width) const;
  void Write(uint16_t Offset, uint8_t Width, uint32_t Value);
  void Set32(uint16_t Offset, uint32_t Value);
  void Set16(uint16_t Offset, uint16_t Value);
  void Set8(uint16_t Offset, uint8_t Value);
  // Makes the function a PCI-to-PCI bridge (header type 1) on bus Primary
  // that forwards configuration accesses for Secondary to Subordinate.
  void SetBridge(uint8_t Primary, uint8_t Secondary, uint8_t Subordinate);
};

// A window of memory-mapped registers (a GPU BAR, the chipset private
// configuration window). Reads and writes go to its bytes, little-endian.
struct MmioRegion {
  uint64_t Base = 0;
  uint64_t Size = 0;
  // By offset; a byte never set reads 0. Kept sparse, so a 16 MiB window
  // costs only the bytes a board sets and the driver writes.
  std::map<uint64_t, uint8_t> Bytes;
};

// A device model that owns a range of addresses and judges each access in
// it (a register file with holes, access-width rules). Each member returns
// nullptr when it served the access, else the reason it refused it, which
// becomes the violation.
class MmioDevice {
 public:
  virtual const char* Read(uint64_t Address, uint8_t Width, uint32_t* Value) = 0;
  virtual const char* Write(uint64_t Address, uint8_t Width, uint32_t Value) = 0;

 protected:
  ~MmioDevice() = default;
};

// A device model on a range of ports (the debug UART), judged as an
// MmioDevice is. Its accesses take their time on the clock but are neither
// traced nor open to fault injection.
class IoDevice {
 public:
  virtual const char* Read(uint16_t Port, uint8_t Width, uint32_t* Value) = 0;
  virtual const char* Write(uint16_t Port, uint8_t Width, uint32_t Value) = 0;

 protected:
  ~IoDevice() = default;
};

class Machine final : public hw::HostBus {
 public:
  static constexpr uint64_t kPmTimerHz = 3579545;
  // Cost of one access on the simulated clock, in picoseconds.
  static constexpr uint64_t kIoAccessPs = 500'000;
  static constexpr uint64_t kMmioAccessPs = 100'000;
  static constexpr uint64_t kPausePs = 40'000;

  static constexpr uint16_t kConfigAddressPort = 0xCF8;
  static constexpr uint16_t kConfigDataPort = 0xCFC;
  static constexpr uint16_t kCmosIndexPort = 0x70;
  static constexpr uint16_t kCmosDataPort = 0x71;
  static constexpr uint64_t kPciExpressBytesPerBus = 1ull << 20;

  Machine(Trace& Trace, Violations& Violations, Faults& Faults);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Clock. TSC and PM timer both derive from the same picosecond count.
  uint64_t NowPs() const { return now_ps_; }
  void Advance(uint64_t Picoseconds) {
    now_ps_ += Picoseconds;
    if (clock_limit_ps_ != 0 && now_ps_ > clock_limit_ps_) ClockLimitPassed();
  }
  // A wait for hardware that never answers would spin forever; past this
  // time (0: no limit) the machine ends the program with a message instead.
  void SetClockLimit(uint64_t Picoseconds) { clock_limit_ps_ = Picoseconds; }
  void SetTscFrequency(uint64_t Hz) { tsc_hz_ = Hz; }
  uint64_t TscFrequency() const { return tsc_hz_; }
  // Picoseconds × TscFrequency / 10^12, rounded down.
  uint64_t TscAt(uint64_t Picoseconds) const;
  // The PM timer reads PmTimerStart at time 0 and counts at 3.579545 MHz,
  // 24 bits wide, at the given port (1808h until it is set). Only 32-bit
  // reads of the port are modeled; the upper 8 bits read 0.
  void SetPmTimer(uint16_t Port, uint32_t Start);
  // From now on the PM timer port reads Reading at every 32-bit read: a port
  // that does not decode (FFFFFFFFh) or a timer that stopped (a frozen count).
  void SetPmTimerStuck(uint32_t Reading) { pm_timer_stuck_ = Reading; }
  uint32_t PmTimerAt(uint64_t Picoseconds) const;

  // Processor.
  bool InterruptsEnabled() const { return interrupts_enabled_; }
  void SetInterruptsEnabledDirect(bool Enabled) { interrupts_enabled_ = Enabled; }

  // PCI. Absent functions read as all ones and drop writes, and so do
  // functions on a bus that no bridge decodes. An access must stay inside one
  // configuration dword, through the ports as through the PCI Express window.
  PciFunction& AddPciFunction(PciLocation Location);
  PciFunction* FindPciFunction(PciLocation Location);
  // The function a configuration access to Location reaches: bus 0 is the
  // root complex's own; another bus answers through a bridge (header type 1)
  // on a bus that answers, whose secondary and subordinate bus numbers
  // (19h, 1Ah) enclose it. nullptr where nothing answers.
  PciFunction* AnsweringPciFunction(PciLocation Location);
  // CONFIG_ADDRESS keeps only its enable bit and bits 23:2; the reserved bits
  // 30:24 and the always-zero bits 1:0 read as 0, as on real chipsets.
  static constexpr uint32_t kConfigAddressBits = 0x80FFFFFCu;
  uint32_t Cf8() const { return cf8_; }
  void SetCf8(uint32_t Value) { cf8_ = Value & kConfigAddressBits; }
  // The PCI Express (ECAM) window: 1 MiB for each of BusCount buses from
  // bus 0, at Base. Unmapped until it is set.
  void SetPciExpressWindow(uint64_t Base, uint16_t BusCount);

  // CMOS RAM behind ports 70h/71h: 128 bytes. Port 70h is write-only; bit 7
  // of the index written there is the NMI mask, not part of the index.
  uint8_t Cmos(uint8_t Index) const { return cmos_[Index & 0x7F]; }
  void SetCmos(uint8_t Index, uint8_t Value) { cmos_[Index & 0x7F] = Value; }

  // What names the region, device or window in a refusal. The returned
  // region stays valid while the machine lives; nullptr when it is refused.
  MmioRegion* AddMmioRegion(const char* What, uint64_t Base, uint64_t Size);
  // Accesses that lie wholly in [Base, Base + Size) go to Device, which must
  // outlive the machine's use of it. A refused access reads as all ones.
  // False when the device is refused.
  bool MapMmioDevice(const char* What, uint64_t Base, uint64_t Size, MmioDevice* Device);
  // Accesses that lie wholly in ports [Base, Base + Size) go to Device, which
  // must outlive the machine's use of it. A refused access reads as all ones.
  // False when the device is refused.
  bool MapIoDevice(const char* What, uint16_t Base, uint16_t Size, IoDevice* Device);

  // Counters of the accesses that are counted rather than traced.
  uint64_t PmTimerReads() const { return pm_timer_reads_; }
  uint64_t TscReads() const { return tsc_reads_; }
  uint64_t Pauses() const { return pauses_; }

  // hw::HostBus
  uint32_t IoRead(uint16_t Port, uint8_t Width) override;
  void IoWrite(uint16_t Port, uint8_t Width, uint32_t Value) override;
  uint32_t MmioRead(uint64_t Address, uint8_t Width) override;
  void MmioWrite(uint64_t Address, uint8_t Width, uint32_t Value) override;
  uint64_t ReadFlags() override;
  void SetInterruptFlag(bool Enabled) override;
  uint64_t ReadTimeStampCounter() override;
  void Pause() override;

 private:
  // A port or memory access, named as the trace names it ("IO.Out8(70h,
  // 72h)") only where a fault look-up, a trace entry or a violation needs
  // the text: a write that none of them sees is not formatted.
  struct Access {
    enum Kind : uint8_t { kIn, kOut, kRead, kWrite } Type;
    uint64_t Where;
    uint8_t Width;
    uint32_t Value;
    CallName Name() const;
    std::string Text() const { return Name().Text(); }
  };
  // Addresses or ports [Base, End) that something mapped owns.
  struct Claim {
    const char* What;
    uint64_t Base, End;
  };
  // Adds the claim, or reports the one it overlaps and returns false.
  bool ClaimRange(std::vector<Claim>& Claims, const char* What, uint64_t Base, uint64_t Size);

  // Where a configuration access lands once its address is decoded.
  struct ConfigTarget {
    PciLocation Location;
    uint16_t Offset;
  };

  bool IsPmTimerRead(uint16_t Port, uint8_t Width) const { return Port == pm_timer_port_ && Width == 4; }
  static bool IsConfigDataPort(uint16_t Port) { return Port >= kConfigDataPort && Port <= kConfigDataPort + 3; }
  static bool IsCmosPort(uint16_t Port) { return Port == kCmosIndexPort || Port == kCmosDataPort; }
  uint32_t PmTimerRead();
  Faults::Key ReadKey(const Access& Call);
  [[noreturn]] void ClockLimitPassed() const;
  uint32_t PortInput(uint16_t Port, uint8_t Width, const Access& Call);
  void PortOutput(uint16_t Port, uint8_t Width, uint32_t Value, const Access& Call);
  // The configuration register selected by CF8h for a data-port access, or
  // false after reporting why the access reaches none.
  bool DataPortTarget(uint16_t Port, uint8_t Width, const Access& Call, ConfigTarget* Target);
  bool InPciExpressWindow(uint64_t Address) const;
  bool PciExpressTarget(uint64_t Address, uint8_t Width, const Access& Call, ConfigTarget* Target);
  bool BusAnswers(uint8_t Bus) const;
  const PciFunction* BridgeToward(uint8_t FromBus, uint8_t Bus) const;
  uint32_t ConfigRead(const ConfigTarget& Target, uint8_t Width);
  void ConfigWrite(const ConfigTarget& Target, uint8_t Width, uint32_t Value);
  MmioRegion* FindMmioRegion(uint64_t Address, uint8_t Width);
  MmioDevice* FindMmioDevice(uint64_t Address, uint8_t Width);
  IoDevice* FindIoDevice(uint16_t Port, uint8_t Width);
  static uint32_t InjectedOr(std::optional<uint64_t> Injected, uint8_t Width, uint32_t Value);
  void Violation(const Access& Call, const char* Reason);

  Trace& trace_;
  Violations& violations_;
  Faults& faults_;
  uint64_t now_ps_ = 0;
  uint64_t clock_limit_ps_ = 0;
  uint64_t tsc_hz_ = 2'400'000'000;
  uint16_t pm_timer_port_ = 0x1808;
  uint32_t pm_timer_start_ = 0;
  std::optional<uint32_t> pm_timer_stuck_;
  Faults::Key pm_timer_key_;  // the read key of its port
  bool interrupts_enabled_ = true;
  uint32_t cf8_ = 0;
  uint64_t pcie_base_ = 0;
  uint64_t pcie_size_ = 0;
  std::vector<Claim> memory_claims_;
  std::vector<Claim> port_claims_;
  uint8_t cmos_index_ = 0;
  std::array<uint8_t, 128> cmos_{};
  using PciFunctions = std::map<PciLocation, PciFunction>;
  PciFunctions pci_;
  std::list<MmioRegion> mmio_;  // a list keeps every region where it is, and allocates nothing while empty
  struct MappedDevice {
    uint64_t Base, Size;
    MmioDevice* Device;
  };
  std::vector<MappedDevice> mmio_devices_;
  struct MappedIoDevice {
    uint16_t Base, Size;
    IoDevice* Device;
  };
  std::vector<MappedIoDevice> io_devices_;
  uint64_t pm_timer_reads_ = 0;
  uint64_t tsc_reads_ = 0;
  uint64_t pauses_ = 0;
};

}  // namespace sim
