#include "s3/found_control_block.h"

#include "core/debug_log.h"
#include "core/memory_map.h"
#include "s3/boot_script_format.h"
#include "uefi/boot_services.h"

namespace {

// The resume code reaches the table before paging is set up.
constexpr UINT64 kFourGiB = 0x100000000ull;

bool PageAlignedBelow4GiB(UINT64 Address, UINT64 Pages) {
  return Address % EFI_PAGE_SIZE == 0 && Pages <= kFourGiB / EFI_PAGE_SIZE &&
         Address <= kFourGiB - Pages * EFI_PAGE_SIZE;
}

// Why the fields do not describe a table this driver may append to, or
// nullptr when they do.
const char* FieldsDisagree(const MEMORY_MAP& Map, const BOOT_SCRIPT_CONTROL& Control) {
  const UINT64 TableBytes = UINT64{Control.ScriptPages} * EFI_PAGE_SIZE;
  if (Control.ScriptLength > TableBytes) return "ScriptLength beyond ScriptPages";
  if (Control.ScriptBase == 0) return nullptr;
  if (Control.ScriptPages == 0 || !PageAlignedBelow4GiB(Control.ScriptBase, Control.ScriptPages)) {
    return "table not in page-aligned pages below 4 GiB";
  }
  if (!InPlatformKeptMemory(Map, Control.ScriptBase, TableBytes)) return "table not in reserved or ACPI NVS memory";
  const auto* Header =
      reinterpret_cast<const BOOT_SCRIPT_TABLE_HEADER*>(static_cast<UINTN>(Control.ScriptBase));
  if (Control.ScriptLength < sizeof(BOOT_SCRIPT_TABLE_HEADER) || Header->OpCode != kScriptHeaderOpCode ||
      Header->Length != sizeof(BOOT_SCRIPT_TABLE_HEADER)) {
    return "table without its header";
  }
  return nullptr;
}

const char* WhyNoControlBlock(const MEMORY_MAP& Map, UINT64 Address) {
  if (!InPlatformKeptMemory(Map, Address, EFI_PAGE_SIZE)) return "not in reserved or ACPI NVS memory";
  return FieldsDisagree(Map, *reinterpret_cast<const BOOT_SCRIPT_CONTROL*>(static_cast<UINTN>(Address)));
}

}  // namespace

bool IsUsableControlBlock(UINT64 Address) {
  if (!PageAlignedBelow4GiB(Address, 1)) {
    LogWarning("s3", "PCD 30000h holds %llXh, not a page below 4 GiB: no control block", Address);
    return false;
  }
  MEMORY_MAP Map;
  if (!ReadMemoryMap(&Map)) {
    LogWarning("s3", "PCD 30000h holds %llXh, which cannot be checked without the memory map: no control block",
               Address);
    return false;
  }
  const char* Why = WhyNoControlBlock(Map, Address);
  FreeMemoryMap(Map);
  if (Why != nullptr) {
    LogWarning("s3", "PCD 30000h holds %llXh, which is no control block: %s", Address, Why);
    return false;
  }
  return true;
}
