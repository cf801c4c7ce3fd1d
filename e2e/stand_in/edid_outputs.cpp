// The EDID Discovered instances a graphics driver publishes, one per video
// output, each on a child handle of its own that carries the output's device
// path. The paths and EDIDs are the scenario's bytes, which stay resident
// with the stand-in.
#include "e2e/stand_in/stand_in.h"
#include "uefi/device_path.h"
#include "uefi/edid_discovered.h"

namespace {

EFI_EDID_DISCOVERED_PROTOCOL gEdidDiscovered[kRigMaxEdidInstances];

}  // namespace

EFI_STATUS InstallEdidOutputs() {
  RIG_SCENARIO& Scenario = gStandIn.Scenario;
  for (UINTN Index = 0; Index < Scenario.EdidInstanceCount && Index < kRigMaxEdidInstances; ++Index) {
    RIG_EDID_INSTANCE& Instance = Scenario.EdidInstances[Index];
    EFI_HANDLE Child = nullptr;
    EFI_STATUS Status = gStandIn.BootServices->InstallProtocolInterface(&Child, &EFI_DEVICE_PATH_PROTOCOL::Guid,
                                                                        EFI_NATIVE_INTERFACE, Instance.DevicePath);
    if (Status.IsError()) return Status;
    gEdidDiscovered[Index].SizeOfEdid = kRigEdidSize;
    gEdidDiscovered[Index].Edid = Instance.Edid;
    Status = gStandIn.BootServices->InstallProtocolInterface(&Child, &EFI_EDID_DISCOVERED_PROTOCOL::Guid,
                                                             EFI_NATIVE_INTERFACE, &gEdidDiscovered[Index]);
    if (Status.IsError()) return Status;
  }
  return EFI_SUCCESS;
}
