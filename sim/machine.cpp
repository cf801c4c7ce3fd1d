/*
 * Serves a driver's port, memory and processor operations from simulated hardware state and moves
 * a shared picosecond clock forward as accesses and pauses take place. A port access is offered to
 * the mapped devices before the built-in configuration and CMOS ports; a memory access tries the
 * PCI Express window, then devices, then plain regions. Both ways into configuration space decode
 * to a ConfigTarget and meet in ConfigRead or ConfigWrite, which reach a function only when
 * bridges lead to its bus. The mapping calls go through ClaimRange before they store anything, so
 * a refused mapping leaves the lookups unchanged.
 */
#include "sim/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "sim/pci_header.h"

namespace sim {
namespace {

constexpr uint64_t kPicosecondsPerSecond = 1'000'000'000'000;
constexpr uint32_t kPmTimerMask = 0x00FFFFFF;
constexpr uint32_t kConfigAddressEnable = 0x80000000u;
// SetPmTimer finds the timer's claim by comparing this pointer, not the text, so the claim must be
// made with this very constant.
constexpr const char* kPmTimerClaim = "the ACPI PM timer";

// Width is in bytes: 1 gives FFh, 2 gives FFFFh. Four and up take their own branch because
// shifting a 32-bit value by 32 is undefined.
uint32_t AllOnes(uint8_t Width) { return Width >= 4 ? 0xFFFFFFFFu : (1u << (Width * 8)) - 1; }

// Ticks of a Hz clock after the given time; 128 bits because an hour of
// picoseconds times a GHz count does not fit in 64.
uint64_t TicksAt(uint64_t Picoseconds, uint64_t Hz) {
  // Multiplying before dividing rounds down only once. 500,000 ps at 2.4 GHz is 1.2 * 10^15 /
  // 10^12 = 1200 ticks.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(Picoseconds) * Hz / kPicosecondsPerSecond);
}

// A configuration access must not spill out of its dword: a chipset forwards
// one dword with byte enables, and ECAM leaves a crossing access undefined.
bool FitsInDword(uint16_t Offset, uint8_t Width) { return (Offset & 3) + Width <= 4; }

uint32_t LoadLittleEndian(const uint8_t* Bytes, uint8_t Width) {
  uint32_t Value = 0;
  // The cast comes before the shift because a plain byte would be promoted to a signed int, and a
  // byte of 80h or more shifted by 24 would reach its sign bit. Bytes 86h, 80h load as 8086h.
  // Width must not exceed 4.
  for (uint8_t i = 0; i < Width; ++i) Value |= static_cast<uint32_t>(Bytes[i]) << (8 * i);
  return Value;
}

void StoreLittleEndian(uint8_t* Bytes, uint8_t Width, uint32_t Value) {
  for (uint8_t i = 0; i < Width; ++i) Bytes[i] = static_cast<uint8_t>(Value >> (8 * i));
}

// The map nodes of the PCI functions of machines gone, kept for the next
// ones: a fuzz target builds a machine for every input, and each function is
// kilobytes the allocator would otherwise hand out and take back every time.
// A node taken from here holds a function made anew.
std::vector<std::map<PciLocation, PciFunction>::node_type>& SparePciNodes() {
  // One list serves the whole process and is used without a lock, so machines must be built and
  // destroyed on one thread at a time.
  static std::vector<std::map<PciLocation, PciFunction>::node_type> Kept;
  return Kept;
}

}  // namespace

CallName Machine::Access::Name() const {
  // Indexed by Access::Kind, so the strings must stay in the order of its enumerators.
  static constexpr std::string_view kKinds[] = {"IO.In", "IO.Out", "MMIO.Read", "MMIO.Write"};
  CallName Out(kKinds[Type]);
  Out.AppendDecimal(Width * 8u).Append("(").AppendHex(Where);
  // Only writes show a value. All reads of one place, kind and width therefore share one name,
  // which is what lets ReadKey leave Value out of its look-up.
  if (Type == kOut || Type == kWrite) Out.Append(", ").AppendHex(Value);
  return Out.Append(")");
}

uint32_t PciFunction::Read(uint16_t Offset, uint8_t Width) const { return LoadLittleEndian(&Config[Offset], Width); }

void PciFunction::Write(uint16_t Offset, uint8_t Width, uint32_t Value) {
  // Taken once before the loop, so a write that covers the header type byte itself is judged
  // throughout by the old header type.
  const uint8_t HeaderType = Config[kPciHeaderTypeRegister];
  for (uint8_t i = 0; i < Width; ++i) {
    const uint16_t At = Offset + i;
    const uint8_t Written = static_cast<uint8_t>(Value >> (8 * i));
    // Tested before Writable, so a byte marked both ways drops the write. Each byte is decided
    // alone: one write may change some of its bytes and leave others.
    if (ReadOnly[At]) continue;
    Config[At] = Writable[At] ? Written : PciByteAfterWrite(HeaderType, At, Config[At], Written);
  }
}

void PciFunction::Set32(uint16_t Offset, uint32_t Value) { StoreLittleEndian(&Config[Offset], 4, Value); }
void PciFunction::Set16(uint16_t Offset, uint16_t Value) { StoreLittleEndian(&Config[Offset], 2, Value); }
void PciFunction::Set8(uint16_t Offset, uint8_t Value) { Config[Offset] = Value; }

// Replaces the whole header type byte, including a multi-function bit set earlier. BridgeToward
// reads the secondary and subordinate numbers from Config at each access, so a later change to
// them reroutes the buses at once; Primary plays no part in the routing.
void PciFunction::SetBridge(uint8_t Primary, uint8_t Secondary, uint8_t Subordinate) {
  Config[kPciHeaderTypeRegister] = kPciHeaderTypeBridge;
  Config[kPciPrimaryBusRegister] = Primary;
  Config[kPciSecondaryBusRegister] = Secondary;
  Config[kPciSubordinateBusRegister] = Subordinate;
}

// Members are initialised in the order the class declares them, so faults_ and pm_timer_port_ are
// ready when ReadKey runs for pm_timer_key_. Declaring the key above either of them would break
// that.
Machine::Machine(Trace& Trace, Violations& Violations, Faults& Faults)
    : trace_(Trace),
      violations_(Violations),
      faults_(Faults),
      pm_timer_key_(ReadKey({Access::kIn, pm_timer_port_, 4, 0})) {
  // Room for what a notebook maps, so that a fuzzed boot grows neither list.
  port_claims_.reserve(4);
  memory_claims_.reserve(4);
  // The built-in ports are claimed before anything else can be mapped, so a port device that
  // touches one of them is refused. Eight ports from CF8h cover both the address and the data
  // register.
  ClaimRange(port_claims_, "the PCI configuration ports", kConfigAddressPort, 8);
  ClaimRange(port_claims_, "the CMOS ports", kCmosIndexPort, 2);
  ClaimRange(port_claims_, kPmTimerClaim, pm_timer_port_, 4);
}

// Ranges are half-open, so neighbours do not clash: with the CMOS ports at [70h, 72h), a device at
// 72h is accepted and one at 71h is refused. Messages print End - 1, the last address owned.
bool Machine::ClaimRange(std::vector<Claim>& Claims, const char* What, uint64_t Base, uint64_t Size) {
  const uint64_t End = Base + Size;
  for (const Claim& C : Claims) {
    if (Base < C.End && C.Base < End) {
      violations_.Report(std::string("board: ") + What + " " + Hex(Base) + "-" + Hex(End - 1) + " overlaps " +
                         C.What + " " + Hex(C.Base) + "-" + Hex(C.End - 1) + ": not mapped");
      return false;
    }
  }
  // Keeps the What pointer and not a copy of its text, so the string must live as long as the
  // claim.
  Claims.push_back({What, Base, End});
  return true;
}

void Machine::ClockLimitPassed() const {
  std::fprintf(stderr, "simulated clock passed its limit of %llu ps: a wait that never ends\n",
               static_cast<unsigned long long>(clock_limit_ps_));
  std::abort();
}

uint64_t Machine::TscAt(uint64_t Picoseconds) const { return TicksAt(Picoseconds, tsc_hz_); }

void Machine::SetPmTimer(uint16_t Port, uint32_t Start) {
  // The timer moves: its old ports are free again, unless the new ones are taken.
  const auto Old =
      std::find_if(port_claims_.begin(), port_claims_.end(), [](const Claim& C) { return C.What == kPmTimerClaim; });
  // The constructor made this claim and a failed move puts it back, so the search finds it. It is
  // copied because erase invalidates the iterator, and erased before the new claim so that the
  // timer may move to ports overlapping its own, such as from 1808h to 180Ah.
  const Claim Kept = *Old;
  port_claims_.erase(Old);
  if (!ClaimRange(port_claims_, kPmTimerClaim, Port, 4)) {
    // Restoring needs no overlap check, since these ports were free of other claims a moment ago.
    // Port, start count and key keep their old values.
    port_claims_.push_back(Kept);
    return;
  }
  pm_timer_port_ = Port;
  pm_timer_start_ = Start;
  // The key stands for a name that contains the port, so it has to change along with the port.
  pm_timer_key_ = ReadKey({Access::kIn, Port, 4, 0});
}

uint32_t Machine::PmTimerAt(uint64_t Picoseconds) const {
  // The sum is made in 64 bits and then cut to 24, so the count wraps: a start of FFFFFFh reads 0
  // after one tick.
  return static_cast<uint32_t>((pm_timer_start_ + TicksAt(Picoseconds, kPmTimerHz)) & kPmTimerMask);
}

// Extracting moves a map node without copying or freeing its function. The old contents stay in
// the node until AddPciFunction overwrites them.
Machine::~Machine() {
  while (!pci_.empty()) SparePciNodes().push_back(pci_.extract(pci_.begin()));
}

PciFunction& Machine::AddPciFunction(PciLocation Location) {
  // A location that already exists returns its function as it stands, with nothing reset.
  if (pci_.count(Location) != 0 || SparePciNodes().empty()) return pci_[Location];
  PciFunctions::node_type Node = std::move(SparePciNodes().back());
  SparePciNodes().pop_back();
  Node.key() = Location;
  // Without this reset the configuration bytes and masks of an earlier machine would show up in
  // the new function.
  Node.mapped() = PciFunction{};
  return pci_.insert(std::move(Node)).position->second;
}

PciFunction* Machine::FindPciFunction(PciLocation Location) {
  auto It = pci_.find(Location);
  return It == pci_.end() ? nullptr : &It->second;
}

// Unlike FindPciFunction, this hides a function that exists but sits on a bus no bridge leads to.
PciFunction* Machine::AnsweringPciFunction(PciLocation Location) {
  return BusAnswers(Location.Bus) ? FindPciFunction(Location) : nullptr;
}

// A bridge claims a configuration access for a bus from its secondary to its
// subordinate bus number and passes it down to its secondary bus, where the
// access either reaches its function or is claimed by the next bridge. Each
// hop goes to a higher bus number, so the walk ends.
bool Machine::BusAnswers(uint8_t Bus) const {
  // Bus 0 skips the loop and answers without a bridge. With a bridge on bus 0 covering 1 to 3 and
  // one on bus 1 covering only 3, bus 3 is reached by way of 1, while bus 2 gets as far as 1 and
  // fails.
  uint8_t Reached = 0;
  while (Reached != Bus) {
    const PciFunction* Bridge = BridgeToward(Reached, Bus);
    if (Bridge == nullptr) return false;
    Reached = Bridge->Config[kPciSecondaryBusRegister];
  }
  return true;
}

const PciFunction* Machine::BridgeToward(uint8_t FromBus, uint8_t Bus) const {
  // The map sorts by bus first, so the functions of one bus lie together and the scan can stop at
  // the first one of another bus. If several bridges match, the lowest device and function wins.
  for (auto It = pci_.lower_bound({FromBus, 0, 0}); It != pci_.end() && It->first.Bus == FromBus; ++It) {
    const std::array<uint8_t, 4096>& Config = It->second.Config;
    const uint8_t Secondary = Config[kPciSecondaryBusRegister];
    // Requiring Secondary above FromBus is what makes the walk in BusAnswers end. It also passes
    // over a bridge whose secondary number is still 0.
    if ((Config[kPciHeaderTypeRegister] & kPciHeaderLayoutMask) == kPciHeaderTypeBridge && Secondary > FromBus &&
        Secondary <= Bus && Bus <= Config[kPciSubordinateBusRegister]) {
      return &It->second;
    }
  }
  return nullptr;
}

void Machine::SetPciExpressWindow(uint64_t Base, uint16_t BusCount) {
  // The product is 64 bits wide; 256 buses give 10000000h bytes.
  const uint64_t Size = BusCount * kPciExpressBytesPerBus;
  if (!ClaimRange(memory_claims_, "the PCI Express window", Base, Size)) return;
  pcie_base_ = Base;
  pcie_size_ = Size;
}

MmioRegion* Machine::AddMmioRegion(const char* What, uint64_t Base, uint64_t Size) {
  if (!ClaimRange(memory_claims_, What, Base, Size)) return nullptr;
  mmio_.push_back(MmioRegion{Base, Size, {}});
  return &mmio_.back();
}

bool Machine::MapMmioDevice(const char* What, uint64_t Base, uint64_t Size, MmioDevice* Device) {
  if (!ClaimRange(memory_claims_, What, Base, Size)) return false;
  mmio_devices_.push_back({Base, Size, Device});
  return true;
}

bool Machine::MapIoDevice(const char* What, uint16_t Base, uint16_t Size, IoDevice* Device) {
  if (!ClaimRange(port_claims_, What, Base, Size)) return false;
  io_devices_.push_back({Base, Size, Device});
  return true;
}

IoDevice* Machine::FindIoDevice(uint16_t Port, uint8_t Width) {
  for (const MappedIoDevice& D : io_devices_) {
    // The whole access must fit. On a device with 8 ports at 3F8h, two bytes at 3FFh would end at
    // 401h, past 400h, so no device is found and the built-in port handling judges the access. The
    // sums are made as int and do not wrap at 16 bits.
    if (Port >= D.Base && Port + Width <= D.Base + D.Size) return D.Device;
  }
  return nullptr;
}

// Every read asks fault injection under its trace name. The name is made
// once per process for each port or address, width and kind, and its key
// kept by those: a boot reads the same registers again and again.
Faults::Key Machine::ReadKey(const Access& Call) {
  // The table outlives each machine and serves them all, so it relies on a name having the same
  // key in every Faults object.
  static std::unordered_map<uint64_t, Faults::Key> Keys[Access::kWrite + 1][sizeof(uint64_t) + 1];
  // A greater width would index past the table, so its key is looked up afresh each time.
  if (Call.Width > sizeof(uint64_t)) return faults_.KeyOf(Call.Name());
  auto& Known = Keys[Call.Type][Call.Width];
  if (auto It = Known.find(Call.Where); It != Known.end()) return It->second;
  return Known.emplace(Call.Where, faults_.KeyOf(Call.Name())).first->second;
}

// Ports.

uint32_t Machine::IoRead(uint16_t Port, uint8_t Width) {
  // Narrower reads of the timer port do not match here; they fall through to PortInput, which
  // reports them as not modeled.
  if (IsPmTimerRead(Port, Width)) return PmTimerRead();
  if (IoDevice* Device = FindIoDevice(Port, Width)) {
    uint32_t Value = AllOnes(Width);
    if (const char* Refused = Device->Read(Port, Width, &Value)) {
      Violation({Access::kIn, Port, Width, 0}, Refused);
      // The device may have stored something before it refused, so the value is set to all ones
      // again.
      Value = AllOnes(Width);
    }
    Advance(kIoAccessPs);
    return Value;
  }
  const Access Call{Access::kIn, Port, Width, 0};
  const uint32_t Read = PortInput(Port, Width, Call);
  // The hardware has been read by now, so a violation is reported even when an injected value
  // replaces the result.
  const uint32_t Value = InjectedOr(faults_.Hit(ReadKey(Call)), Width, Read);
  if (trace_.Recording()) trace_.Record(Call.Text() + " -> " + Hex(Value));
  // Advancing comes last because it may end the program at the clock limit; the access is in the
  // trace by then.
  Advance(kIoAccessPs);
  return Value;
}

// Counted, not traced, under a name looked up once: a wait on a timer that
// does not count reads the port millions of times.
uint32_t Machine::PmTimerRead() {
  // A stuck reading is returned with all 32 bits, not cut to the timer's 24, so FFFFFFFFh comes
  // through whole. An injected value still takes precedence over it.
  const uint32_t Count = pm_timer_stuck_ ? *pm_timer_stuck_ : PmTimerAt(now_ps_);
  const uint32_t Value = InjectedOr(faults_.Hit(pm_timer_key_), 4, Count);
  ++pm_timer_reads_;
  Advance(kIoAccessPs);
  return Value;
}

void Machine::IoWrite(uint16_t Port, uint8_t Width, uint32_t Value) {
  // Cut first, so the device, the trace and the stored state all see the same value.
  Value &= AllOnes(Width);
  if (IoDevice* Device = FindIoDevice(Port, Width)) {
    if (const char* Refused = Device->Write(Port, Width, Value)) Violation({Access::kOut, Port, Width, Value}, Refused);
    Advance(kIoAccessPs);
    return;
  }
  const Access Call{Access::kOut, Port, Width, Value};
  if (trace_.Recording()) trace_.Record(Call.Text());
  PortOutput(Port, Width, Value, Call);
  Advance(kIoAccessPs);
}

uint32_t Machine::PortInput(uint16_t Port, uint8_t Width, const Access& Call) {
  if (Port == kConfigAddressPort) {
    if (Width == 4) return cf8_;
    Violation(Call, "CONFIG_ADDRESS takes 32-bit accesses only");
    return AllOnes(Width);
  }
  if (IsConfigDataPort(Port)) {
    ConfigTarget Target;
    // Both a failed decode and an absent function read as all ones, but only the failed decode is
    // a violation.
    return DataPortTarget(Port, Width, Call, &Target) ? ConfigRead(Target, Width) : AllOnes(Width);
  }
  if (IsCmosPort(Port)) {
    if (Width != 1) {
      Violation(Call, "CMOS ports take 8-bit accesses only");
    } else if (Port == kCmosIndexPort) {
      Violation(Call, "the CMOS index port is write-only");
    } else {
      return cmos_[cmos_index_];
    }
    return AllOnes(Width);
  }
  Violation(Call, "port not modeled");
  return AllOnes(Width);
}

void Machine::PortOutput(uint16_t Port, uint8_t Width, uint32_t Value, const Access& Call) {
  if (Port == kConfigAddressPort) {
    if (Width == 4) {
      cf8_ = Value & kConfigAddressBits;
    } else {
      Violation(Call, "CONFIG_ADDRESS takes 32-bit accesses only");
    }
    return;
  }
  if (IsConfigDataPort(Port)) {
    ConfigTarget Target;
    if (DataPortTarget(Port, Width, Call, &Target)) ConfigWrite(Target, Width, Value);
    return;
  }
  if (IsCmosPort(Port)) {
    if (Width != 1) {
      Violation(Call, "CMOS ports take 8-bit accesses only");
    } else if (Port == kCmosIndexPort) {
      // Dropping bit 7 also keeps the index inside the 128 bytes of cmos_, which is read and
      // written without a further check: 8Fh selects 0Fh.
      cmos_index_ = static_cast<uint8_t>(Value & 0x7F);
    } else {
      cmos_[cmos_index_] = static_cast<uint8_t>(Value);
    }
    return;
  }
  Violation(Call, "port not modeled");
}

// CONFIG_ADDRESS: bus in 23:16, device in 15:11, function in 10:8, dword
// offset in 7:2; the byte lane within the dword is the data port's offset
// from CFCh.
bool Machine::DataPortTarget(uint16_t Port, uint8_t Width, const Access& Call, ConfigTarget* Target) {
  if ((cf8_ & kConfigAddressEnable) == 0) {
    Violation(Call, "CONFIG_DATA accessed with CONFIG_ADDRESS bit 31 clear");
    return false;
  }
  const uint16_t Lane = Port - kConfigDataPort;
  if (!FitsInDword(Lane, Width)) {
    Violation(Call, "access crosses the configuration dword");
    return false;
  }
  Target->Location = {static_cast<uint8_t>(cf8_ >> 16), static_cast<uint8_t>((cf8_ >> 11) & 0x1F),
                      static_cast<uint8_t>((cf8_ >> 8) & 0x7)};
  // With CF8h holding 80000818h, a 16-bit access at CFEh has lane 2 and lands on bus 0, device 1,
  // function 0, offset 18h + 2 = 1Ah. Offsets end at FFh this way; the rest of the 4 KiB is
  // reached only through the PCI Express window.
  Target->Offset = static_cast<uint16_t>((cf8_ & 0xFC) + Lane);
  return true;
}

uint32_t Machine::ConfigRead(const ConfigTarget& Target, uint8_t Width) {
  const PciFunction* Function = AnsweringPciFunction(Target.Location);
  return Function == nullptr ? AllOnes(Width) : Function->Read(Target.Offset, Width);
}

void Machine::ConfigWrite(const ConfigTarget& Target, uint8_t Width, uint32_t Value) {
  if (PciFunction* Function = AnsweringPciFunction(Target.Location)) Function->Write(Target.Offset, Width, Value);
}

// Memory.

uint32_t Machine::MmioRead(uint64_t Address, uint8_t Width) {
  const Access Call{Access::kRead, Address, Width, 0};
  // Stays all ones when the configuration decode fails or nothing is mapped at the address.
  uint32_t Value = AllOnes(Width);
  ConfigTarget Target;
  if (InPciExpressWindow(Address)) {
    if (PciExpressTarget(Address, Width, Call, &Target)) Value = ConfigRead(Target, Width);
  } else if (MmioDevice* Device = FindMmioDevice(Address, Width)) {
    if (const char* Refused = Device->Read(Address, Width, &Value)) {
      Violation(Call, Refused);
      Value = AllOnes(Width);
    }
  } else if (const MmioRegion* Region = FindMmioRegion(Address, Width)) {
    Value = 0;
    for (uint8_t i = 0; i < Width; ++i) {
      // Uses find and not the index operator, so reading an unset byte does not add an entry to
      // the sparse map.
      const auto Byte = Region->Bytes.find(Address - Region->Base + i);
      if (Byte != Region->Bytes.end()) Value |= static_cast<uint32_t>(Byte->second) << (8 * i);
    }
  } else {
    Violation(Call, "address not modeled");
  }
  // Asked on every path, mapped devices included, unlike port devices, whose reads return before
  // fault injection.
  Value = InjectedOr(faults_.Hit(ReadKey(Call)), Width, Value);
  if (trace_.Recording()) trace_.Record(Call.Text() + " -> " + Hex(Value));
  Advance(kMmioAccessPs);
  return Value;
}

void Machine::MmioWrite(uint64_t Address, uint8_t Width, uint32_t Value) {
  Value &= AllOnes(Width);
  const Access Call{Access::kWrite, Address, Width, Value};
  if (trace_.Recording()) trace_.Record(Call.Text());
  ConfigTarget Target;
  if (InPciExpressWindow(Address)) {
    if (PciExpressTarget(Address, Width, Call, &Target)) ConfigWrite(Target, Width, Value);
  } else if (MmioDevice* Device = FindMmioDevice(Address, Width)) {
    if (const char* Refused = Device->Write(Address, Width, Value)) Violation(Call, Refused);
  } else if (MmioRegion* Region = FindMmioRegion(Address, Width)) {
    for (uint8_t i = 0; i < Width; ++i) {
      Region->Bytes[Address - Region->Base + i] = static_cast<uint8_t>(Value >> (8 * i));
    }
  } else {
    Violation(Call, "address not modeled");
  }
  Advance(kMmioAccessPs);
}

bool Machine::InPciExpressWindow(uint64_t Address) const {
  // Size 0 means no window is set. Subtracting the base instead of adding the size keeps a window
  // near the top of the address space from overflowing.
  return pcie_size_ != 0 && Address >= pcie_base_ && Address - pcie_base_ < pcie_size_;
}

// ECAM: bus in address bits 27:20, device in 19:15, function in 14:12 and
// the register offset in 11:0.
bool Machine::PciExpressTarget(uint64_t Address, uint8_t Width, const Access& Call, ConfigTarget* Target) {
  const uint64_t Offset = Address - pcie_base_;
  // With the window at E0000000h, address E011A008h has offset 11A008h: bus 1, device 3, function
  // 2, register 8.
  Target->Location = {static_cast<uint8_t>(Offset >> 20), static_cast<uint8_t>((Offset >> 15) & 0x1F),
                      static_cast<uint8_t>((Offset >> 12) & 0x7)};
  Target->Offset = static_cast<uint16_t>(Offset & 0xFFF);
  // Staying in one dword also keeps the access inside the function's 4096 bytes, which PciFunction
  // does not check itself.
  if (!FitsInDword(Target->Offset, Width)) {
    Violation(Call, "access crosses the configuration dword");
    return false;
  }
  return true;
}

MmioRegion* Machine::FindMmioRegion(uint64_t Address, uint8_t Width) {
  for (MmioRegion& Region : mmio_) {
    // The first test must come first, since the unsigned subtraction would wrap for an address
    // below the base. In a region of 1000h bytes, four bytes fit at offset FFCh but not at FFEh.
    if (Address >= Region.Base && Address - Region.Base + Width <= Region.Size) return &Region;
  }
  return nullptr;
}

MmioDevice* Machine::FindMmioDevice(uint64_t Address, uint8_t Width) {
  for (const MappedDevice& Mapped : mmio_devices_) {
    if (Address >= Mapped.Base && Address - Mapped.Base + Width <= Mapped.Size) return Mapped.Device;
  }
  return nullptr;
}

// Processor.

uint64_t Machine::ReadFlags() {
  // Bit 1 of RFLAGS is reserved and always reads 1.
  constexpr uint64_t kFlagsReservedOne = 1u << 1;
  constexpr uint64_t kFlagsInterruptEnable = 1u << 9;
  // Reads 202h with interrupts enabled and 2h with them disabled; no other flag is modeled.
  const uint64_t Flags = kFlagsReservedOne | (interrupts_enabled_ ? kFlagsInterruptEnable : 0);
  trace_.RecordWith([&] { return "CPU.ReadFlags -> " + Hex(Flags); });
  return Flags;
}

void Machine::SetInterruptFlag(bool Enabled) {
  // Recorded even if the flag already has this value. SetInterruptsEnabledDirect changes the same
  // flag without an entry.
  trace_.Record(Enabled ? "CPU.Sti" : "CPU.Cli");
  interrupts_enabled_ = Enabled;
}

// Time stands still here, so two reads in a row return the same count. A delay loop makes progress
// only if it also pauses or accesses hardware.
uint64_t Machine::ReadTimeStampCounter() {
  ++tsc_reads_;
  return TscAt(now_ps_);
}

void Machine::Pause() {
  ++pauses_;
  // At the default 2.4 GHz one pause moves the TSC on by 96 ticks.
  Advance(kPausePs);
}

uint32_t Machine::InjectedOr(std::optional<uint64_t> Injected, uint8_t Width, uint32_t Value) {
  // Tests whether a value is present, so an injected 0 counts. An injected 1234h on an 8-bit read
  // becomes 34h.
  return Injected ? static_cast<uint32_t>(*Injected) & AllOnes(Width) : Value;
}

void Machine::Violation(const Access& Call, const char* Reason) { violations_.Report(Call.Text() + ": " + Reason); }

}  // namespace sim
