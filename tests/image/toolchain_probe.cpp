// A test-only UEFI application linked by the firmware build. It holds, in
// their smallest form, two things the driver image depends on the toolchain
// to get right, so the image tests can read back what was made of them.
#include "uefi/status.h"
#include "uefi/system_table.h"

extern "C" EFI_STATUS EFIAPI ProbeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);

// An absolute address in data: loaded anywhere but at its preferred base,
// the image needs a DIR64 base relocation for this slot.
extern "C" __attribute__((used)) const EFI_IMAGE_ENTRY_POINT ProbeEntryAddress = ProbeEntry;

// Hands its first argument back as the status. Returned in RAX, as the
// firmware expects of an entry point, that is one register move; returned
// through a hidden pointer it would be a store.
extern "C" EFI_STATUS EFIAPI ProbeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* /*SystemTable*/) {
  return EFI_STATUS{reinterpret_cast<UINTN>(ImageHandle)};
}
