// The integrated GPU's OpRegion as the graphics initialisation publishes it:
// 8 KiB of ACPI NVS memory below 4 GiB (the operating system's ACPI code
// finds it through a 32-bit address), behind the chip vendor's protocol.
// Its fill stands for what the video BIOS table and the other mailboxes hold.
#include "display/igd_opregion.h"

#include "e2e/stand_in/stand_in.h"

namespace {

constexpr EFI_PHYSICAL_ADDRESS kBelow4GiB = 0xFFFFFFFF;

IGD_OPREGION_PROTOCOL gIgdOpRegion;

}  // namespace

EFI_STATUS InstallIgdOpRegion(EFI_HANDLE* Handle) {
  EFI_PHYSICAL_ADDRESS Address = kBelow4GiB;
  const EFI_STATUS Status = gStandIn.BootServices->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS,
                                                                 sizeof(IGD_OPREGION) / EFI_PAGE_SIZE, &Address);
  if (Status.IsError()) return Status;
  gStandIn.OpRegion = reinterpret_cast<UINT8*>(Address);
  gStandIn.OpRegionSize = sizeof(IGD_OPREGION);
  FillPseudoRandom(gStandIn.OpRegion, gStandIn.OpRegionSize, kIgdOpRegionFillSeed);
  gIgdOpRegion.OpRegion = reinterpret_cast<IGD_OPREGION*>(gStandIn.OpRegion);
  return gStandIn.BootServices->InstallProtocolInterface(Handle, &IGD_OPREGION_PROTOCOL::Guid, EFI_NATIVE_INTERFACE,
                                                         &gIgdOpRegion);
}
