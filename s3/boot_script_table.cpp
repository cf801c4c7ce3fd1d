#include "s3/boot_script_table.h"

// The table and its lock boxes are not built yet; nothing records S3 entries.
EFI_STATUS InitBootScriptTable() { return EFI_SUCCESS; }

EFI_STATUS AppendMemoryWrite(EFI_BOOT_SCRIPT_WIDTH, UINT64, const VOID*) { return EFI_OUT_OF_RESOURCES; }

void AppendMemoryReadWrite(EFI_BOOT_SCRIPT_WIDTH, UINT64, const VOID*, const VOID*) {}
