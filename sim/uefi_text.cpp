#include "sim/uefi_text.h"

#include <cstdio>
#include <cstring>

#include "core/platform_components.h"
#include "core/setup_variables.h"
#include "display/igd_opregion.h"
#include "driver/startup_services.h"
#include "s3/boot_script_format.h"
#include "s3/lock_box_client.h"
#include "sim/trace.h"
#include "uefi/device_path.h"
#include "uefi/device_path_from_text.h"
#include "uefi/dxe_smm_ready_to_lock.h"
#include "uefi/edid_discovered.h"
#include "uefi/guids.h"
#include "uefi/legacy_bios.h"
#include "uefi/pcd_protocol.h"
#include "uefi/pci_io.h"
#include "uefi/smm_base2.h"
#include "uefi/smm_communication.h"
#include "uefi/smm_end_of_boot.h"
#include "uefi/smm_ready_to_lock.h"
#include "uefi/status_names.h"

namespace sim {
namespace {

struct NamedGuid {
  EFI_GUID Guid;
  const char* Name;
};

// GuidName scans from the top and takes the first match, so if two entries held the same GUID the
// earlier name would win.
const NamedGuid kKnownGuids[] = {
    {NVS_AREA_PROTOCOL::Guid, "NvsAreaProtocol"},
    {EC_ACCESS_PROTOCOL::Guid, "EcAccessProtocol"},
    {PANEL_PLATFORM_PROTOCOL::Guid, "PanelPlatformProtocol"},
    {POWER_CYCLE_PROTOCOL::Guid, "PowerCycleProtocol"},
    {PCD_TOKEN_NUMBER_PROTOCOL::Guid, "PcdTokenNumberProtocol"},
    {kPowerCycleDataGuid, "PowerCycleDataGuid"},
    {kTscFrequencyGuid, "TscFrequencyGuid"},
    {EFI_HOB_LIST_GUID, "EFI_HOB_LIST_GUID"},
    {EFI_EVENT_GROUP_READY_TO_BOOT, "EFI_EVENT_GROUP_READY_TO_BOOT"},
    {EFI_GLOBAL_VARIABLE, "EFI_GLOBAL_VARIABLE"},
    {kSaSetupGuid, "SaSetupGuid"},
    {kZorvikConfigGuid, "ZorvikConfigGuid"},
    {kZorvikScratchDataGuid, "ZorvikScratchDataGuid"},
    {EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL::Guid, "EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL"},
    {EFI_PCI_IO_PROTOCOL::Guid, "EFI_PCI_IO_PROTOCOL"},
    {EFI_PCD_PROTOCOL::Guid, "EFI_PCD_PROTOCOL"},
    {EFI_SMM_COMMUNICATION_PROTOCOL::Guid, "EFI_SMM_COMMUNICATION_PROTOCOL"},
    {EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL::Guid, "EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL"},
    {EFI_SMM_BASE2_PROTOCOL::Guid, "EFI_SMM_BASE2_PROTOCOL"},
    {EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid, "EFI_SMM_READY_TO_LOCK_PROTOCOL"},
    {kSmmExitBootServicesNotifyGuid, "SmmExitBootServicesNotifyGuid"},
    {kSmmLegacyBootNotifyGuid, "SmmLegacyBootNotifyGuid"},
    {kBootScriptPcdTokenSpaceGuid, "BootScriptPcdTokenSpaceGuid"},
    {kLockBoxHandlerGuid, "LockBoxHandlerGuid"},
    {kScriptTableLockBoxGuid, "ScriptTableLockBoxGuid"},
    {kScriptBaseLockBoxGuid, "ScriptBaseLockBoxGuid"},
    {kEndOfBootScriptLockBoxGuid, "EndOfBootScriptLockBoxGuid"},
    {kControlLockBoxGuid, "ControlLockBoxGuid"},
    {EFI_EDID_DISCOVERED_PROTOCOL::Guid, "EFI_EDID_DISCOVERED_PROTOCOL"},
    {EFI_DEVICE_PATH_PROTOCOL::Guid, "EFI_DEVICE_PATH_PROTOCOL"},
    {EFI_LEGACY_BIOS_PROTOCOL::Guid, "EFI_LEGACY_BIOS_PROTOCOL"},
    {IGD_OPREGION_PROTOCOL::Guid, "IgdOpRegionProtocol"},
};

}  // namespace

// Written digit by digit: variables are looked up by this text, and printf
// cost more than the look-up.
GuidTextChars GuidTextOnStack(const EFI_GUID& g) {
  // The text fills the array exactly: 8 + 4 + 4 + 4 + 12 digits and 4 hyphens make 36 characters,
  // and the terminator takes the 37th.
  GuidTextChars Out;
  char* At = Out.Text;
  const auto Put = [&At](uint64_t Value, int Digits) {
    // Highest digit first, at a fixed width, so leading zeros stay: Put(0x0B, 2) shifts by 4, then
    // by 0, and writes "0B". The digits must stay upper case, because keys are compared as text.
    for (int Shift = 4 * (Digits - 1); Shift >= 0; Shift -= 4) *At++ = "0123456789ABCDEF"[(Value >> Shift) & 0xF];
  };
  Put(g.Data1, 8);
  *At++ = '-';
  Put(g.Data2, 4);
  *At++ = '-';
  Put(g.Data3, 4);
  *At++ = '-';
  // Data4 is written byte by byte in stored order, with the last hyphen after its second byte.
  for (int i = 0; i < 8; ++i) {
    if (i == 2) *At++ = '-';
    Put(g.Data4[i], 2);
  }
  *At = 0;
  return Out;
}

std::string GuidText(const EFI_GUID& Guid) { return std::string(GuidTextOnStack(Guid).View()); }

std::string GuidName(const EFI_GUID& Guid) {
  for (const auto& Known : kKnownGuids) {
    if (Known.Guid == Guid) return Known.Name;
  }
  return GuidText(Guid);
}

// Accepts either case of hex digit, whereas GuidText writes upper case only, so parsing and
// formatting again brings lower-case text to the form the variable keys use.
bool ParseGuid(const std::string& Text, EFI_GUID* Guid) {
  unsigned d1, d2, d3, b[8];
  // The field widths and hyphens below add up to 36. sscanf ignores whatever follows its last
  // field, so without this test a full GUID with text appended would pass.
  if (Text.size() != 36) return false;
  if (std::sscanf(Text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                  &b[4], &b[5], &b[6], &b[7]) != 11) {
    return false;
  }
  // Reached only when all 11 fields were converted; a failed parse leaves the caller's GUID as it
  // was.
  Guid->Data1 = d1;
  Guid->Data2 = static_cast<UINT16>(d2);
  Guid->Data3 = static_cast<UINT16>(d3);
  for (int i = 0; i < 8; ++i) Guid->Data4[i] = static_cast<UINT8>(b[i]);
  return true;
}

const char* MemoryTypeName(EFI_MEMORY_TYPE Type) {
  // Indexed by the type's value, so the names must stand in the order of the enumeration: index 4
  // gives "EfiBootServicesData".
  static const char* const kNames[] = {
      "EfiReservedMemoryType", "EfiLoaderCode",         "EfiLoaderData",
      "EfiBootServicesCode",   "EfiBootServicesData",   "EfiRuntimeServicesCode",
      "EfiRuntimeServicesData", "EfiConventionalMemory", "EfiUnusableMemory",
      "EfiACPIReclaimMemory",  "EfiACPIMemoryNVS",      "EfiMemoryMappedIO",
      "EfiMemoryMappedIOPortSpace", "EfiPalCode",       "EfiPersistentMemory",
      "EfiUnacceptedMemoryType"};
  // The higher range is tested first, since 80000000h also passes the test for 70000000h and would
  // otherwise be named as an OEM type.
  if (Type >= 0x80000000) return "OsLoaderMemoryType";
  if (Type >= 0x70000000) return "OemMemoryType";
  // The bound is the enumeration's own end, so a type added before EfiMaxMemoryType needs a name
  // in the table, or this reads past it.
  return Type < EfiMaxMemoryType ? kNames[Type] : "InvalidMemoryType";
}

std::string StatusName(EFI_STATUS Status) {
  for (const auto& Known : kEfiStatusNames) {
    if (Known.Status == Status) return Known.Name;
  }
  return Hex(Status.Value);
}

std::string Utf16ToUtf8(const CHAR16* Text) {
  std::string Out;
  // A null pointer gives a visible marker, while an empty string gives empty text, so the two stay
  // distinct in a message.
  if (Text == nullptr) return "(null)";
  for (; *Text != 0; ++Text) {
    const char16_t c = *Text;
    if (c < 0x80) {
      Out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes, with the upper 5 bits in the first and the lower 6 in the second: 00E9h becomes
      // C3h A9h.
      Out += static_cast<char>(0xC0 | (c >> 6));
      Out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes, carrying 4, 6 and 6 bits: 20ACh becomes E2h 82h ACh.
      Out += static_cast<char>(0xE0 | (c >> 12));
      Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return Out;
}

std::u16string Utf8ToUtf16(const std::string& Text) {
  // Board files name variables in ASCII.
  std::u16string Out;
  // The loop variable is unsigned so that a byte of 80h or more is not sign-extended: E9h becomes
  // 00E9h, not FFE9h.
  for (unsigned char c : Text) Out += static_cast<char16_t>(c);
  return Out;
}

}  // namespace sim
