// The Notebook's graphics platform: installing the EDID Discovered
// instances, the IGD OpRegion, the platform configuration protocol and the
// Legacy BIOS, at start or when a test (or the board's later events) says.
#include <string>

#include "core/setup_variables.h"
#include "sim/notebook.h"
#include "uefi/device_path.h"

namespace sim {
namespace {

// A graphics driver installs an output's device path and its EDID on the
// same new handle in one call; notifications see the handle complete.
void InstallEdidHandle(Notebook& N, size_t Index) {
  EdidInstance& I = N.Display().Instance(Index);
  EFI_HANDLE Handle = nullptr;
  // An instance without a device path skips this step and leaves Handle null, so the EDID install
  // below creates the handle itself. With a path, that install adds the EDID to the handle created
  // here.
  if (I.DevicePath != nullptr) {
    IgnoreStatus(N.GetProtocols().Install(&Handle, EFI_DEVICE_PATH_PROTOCOL::Guid, I.DevicePath->Data()));
  }
  IgnoreStatus(N.GetProtocols().Install(&Handle, EFI_EDID_DISCOVERED_PROTOCOL::Guid, &I.Interface));
  // A non-null Handle is what marks the instance as installed: ClaimEdidInstance and
  // InstallLateEdidInstances both test it.
  I.Handle = Handle;
}

// Only checks and reports; the claim takes effect when InstallEdidHandle stores the handle. The
// range test comes first because the second test reads the instance: with two instances, index 2
// is reported and never looked up.
bool ClaimEdidInstance(Notebook& N, size_t Index) {
  if (Index >= N.Display().InstanceCount()) {
    N.GetViolations().Report("test: the board has no EDID instance " + std::to_string(Index));
    return false;
  }
  if (N.Display().Instance(Index).Handle != nullptr) {
    N.GetViolations().Report("test: EDID instance " + std::to_string(Index) + " is installed already");
    return false;
  }
  return true;
}

void InstallOpRegionProtocol(Notebook& N) {
  EFI_HANDLE Handle = nullptr;
  IgnoreStatus(N.GetProtocols().Install(&Handle, IGD_OPREGION_PROTOCOL::Guid, N.Display().OpRegionProtocol()));
  // InstallIgdOpRegion reads this flag to refuse a second install, so it is set here for both the
  // start and the later path.
  N.Display().OpRegionInstalled = true;
}

void InstallPlatformConfig(Notebook& N) {
  EFI_HANDLE Handle = nullptr;
  IgnoreStatus(N.GetProtocols().Install(&Handle, kZorvikConfigGuid, N.Display().PlatformConfigInterface()));
  N.Display().PlatformConfigInstalled = true;
}

}  // namespace

void Notebook::InstallDisplayComponents() {
  // The display must exist before the steps below, which take their interfaces from it.
  display_.emplace(board_);
  for (size_t Index = 0; Index < board_.Display.EdidInstances.size(); ++Index) {
    // Instances skipped here keep a null Handle, which is how InstallLateEdidInstances finds them.
    if (board_.Display.EdidInstances[Index].AtStart) InstallEdidHandle(*this, Index);
  }
  if (board_.Display.IgdOpRegion.Protocol == Presence::AtStart) InstallOpRegionProtocol(*this);
  if (board_.Display.PlatformConfigProtocol == Presence::AtStart) InstallPlatformConfig(*this);
  if (board_.LegacyBios.Present) {
    EFI_HANDLE Handle = nullptr;
    IgnoreStatus(protocols_.Install(&Handle, EFI_LEGACY_BIOS_PROTOCOL::Guid, display_->Bios().Protocol()));
  }
}

// Platform code runs at TPL_NOTIFY while it installs, as the protocol
// services do, so the notifications run once everything is in place.
void Notebook::RunPlatformEvent(const std::string& TraceEntry, const std::function<void()>& Install) {
  in_boot_ = true;
  // The direct call of setjmp returns 0 and enters the block. A longjmp to end_of_boot_ while the
  // event runs comes back here with a nonzero value, skips the block and still clears in_boot_.
  if (setjmp(end_of_boot_) == 0) {
    trace_.Record(TraceEntry);
    const EFI_TPL Before = events_.Raise(TPL_NOTIFY);
    Install();
    // Lowering the TPL lets the notifications held back during Install run. This happens inside
    // the setjmp block, so a boot that ends in one of them still lands above.
    events_.Restore(Before);
  }
  in_boot_ = false;
}

void Notebook::InstallEdidInstance(size_t Index) {
  if (!ClaimEdidInstance(*this, Index)) return;
  RunPlatformEvent("Platform.InstallEdidInstance(" + Hex(Index) + ")", [&] { InstallEdidHandle(*this, Index); });
}

// Gathers the missing instances first and installs them in one event, so notifications run after
// the last of them. With 0 and 2 missing, the trace entry names "0h, 2h"; with none missing, the
// event is still recorded, with an empty list.
void Notebook::InstallLateEdidInstances() {
  std::vector<size_t> Late;
  std::string Names;
  for (size_t Index = 0; Index < display_->InstanceCount(); ++Index) {
    if (display_->Instance(Index).Handle != nullptr) continue;
    Late.push_back(Index);
    Names += (Names.empty() ? "" : ", ") + Hex(Index);
  }
  RunPlatformEvent("Platform.InstallEdidInstances(" + Names + ")", [&] {
    for (size_t Index : Late) InstallEdidHandle(*this, Index);
  });
}

void Notebook::InstallIgdOpRegion() {
  if (display_->OpRegionInstalled) {
    violations_.Report("test: the IGD OpRegion protocol is installed already");
    return;
  }
  RunPlatformEvent("Platform.InstallIgdOpRegion", [&] { InstallOpRegionProtocol(*this); });
}

void Notebook::InstallPlatformConfigProtocol() {
  RunPlatformEvent("Platform.InstallPlatformConfigProtocol", [&] { InstallPlatformConfig(*this); });
}

void Notebook::RunLaterEvents() {
  // A copy, because the default events may be appended to it and the board's own list must stay as
  // declared.
  std::vector<LaterEvent> Later = board_.Display.Later;
  // A list given by the board replaces the defaults entirely. The default order is EDID instances
  // by index, then the OpRegion, then the platform configuration protocol.
  if (Later.empty()) {
    for (size_t Index = 0; Index < board_.Display.EdidInstances.size(); ++Index) {
      if (!board_.Display.EdidInstances[Index].AtStart) Later.push_back({LaterEvent::kEdidInstance, Index});
    }
    if (board_.Display.IgdOpRegion.Protocol == Presence::Later) Later.push_back({LaterEvent::kIgdOpRegion, 0});
    if (board_.Display.PlatformConfigProtocol == Presence::Later) {
      Later.push_back({LaterEvent::kPlatformConfigProtocol, 0});
    }
  }
  // Each entry is a platform event of its own, so its notifications run before the next entry
  // installs anything, unlike the single event of InstallLateEdidInstances.
  for (const LaterEvent& E : Later) {
    switch (E.What) {
      case LaterEvent::kEdidInstance:
        InstallEdidInstance(E.Index);
        break;
      case LaterEvent::kIgdOpRegion:
        InstallIgdOpRegion();
        break;
      case LaterEvent::kPlatformConfigProtocol:
        InstallPlatformConfigProtocol();
        break;
    }
  }
}

}  // namespace sim
