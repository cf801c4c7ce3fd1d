#include "s3/boot_script_table.h"

// The table and its lock boxes are not built yet; nothing records S3 entries.
EFI_STATUS InitBootScriptTable() { return EFI_SUCCESS; }
