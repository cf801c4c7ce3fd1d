// The graphics side of the simulated platform while it runs: the EDID
// Discovered instances with their device paths, the IGD OpRegion in a
// guarded region that lets the driver write exactly its fields, the
// platform configuration protocol, the CSM's Legacy BIOS, and what the
// panel hook was called with. The Notebook installs these (at start or when
// a test says so; see Notebook::InstallEdidInstance and the others).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "display/igd_opregion.h"
#include "sim/board.h"
#include "sim/display_board.h"
#include "sim/foreign_memory.h"
#include "sim/guarded_region.h"
#include "sim/legacy_bios.h"
#include "uefi/edid_discovered.h"

namespace sim {

struct EdidInstance {
  std::unique_ptr<ForeignBytes> DevicePath;  // null: the handle has no device path
  std::unique_ptr<ForeignBytes> Edid;        // null: a NULL Edid pointer
  EFI_EDID_DISCOVERED_PROTOCOL Interface{};
  EFI_EDID_DISCOVERED_PROTOCOL Published{};  // the interface as installed, to compare with
  EFI_HANDLE Handle = nullptr;               // null until installed
};

// One call of PanelPlatformProtocol.ApplyPanelHook, with the NVS area as it
// stood at that moment.
struct PanelHookCall {
  uint32_t Reserved;
  uint32_t PanelIndex;
  const uint8_t* Block;
  std::vector<uint8_t> NvsAtCall;
};

class DisplayPlatform {
 public:
  static constexpr size_t kOpRegionSize = 0x2000;

  explicit DisplayPlatform(const Board& B);

  EdidInstance& Instance(size_t Index) { return *instances_.at(Index); }
  size_t InstanceCount() const { return instances_.size(); }
  // The instance whose EDID Discovered interface HandleProtocol handed out
  // last, if any.
  std::optional<size_t> InstanceTaken() const { return taken_; }
  void NoteInterfaceHandedOut(const EFI_GUID& Protocol, const void* Interface);

  GuardedRegion& OpRegionMemory() { return opregion_; }
  IGD_OPREGION* OpRegion() { return reinterpret_cast<IGD_OPREGION*>(opregion_.Data()); }
  IGD_OPREGION_PROTOCOL* OpRegionProtocol() { return &opregion_protocol_; }
  bool OpRegionInstalled = false;
  // The protocol the deferred OpRegion update waits for; the driver uses
  // none of its members.
  uint64_t* PlatformConfigInterface() { return &platform_config_; }
  bool PlatformConfigInstalled = false;

  LegacyBios& Bios() { return bios_; }

  void RecordPanelHookCall(PanelHookCall Call) { hook_calls_.push_back(std::move(Call)); }
  const std::vector<PanelHookCall>& PanelHookCalls() const { return hook_calls_; }

  // The OpRegion written only in the driver's fields, the EDIDs and device
  // paths of the other drivers not written at all.
  void Check(Violations& Out) const;

 private:
  std::vector<std::unique_ptr<EdidInstance>> instances_;
  std::optional<size_t> taken_;
  GuardedRegion opregion_;
  IGD_OPREGION_PROTOCOL opregion_protocol_{};
  uint64_t platform_config_ = 0;
  LegacyBios bios_;
  std::vector<PanelHookCall> hook_calls_;
};

}  // namespace sim
