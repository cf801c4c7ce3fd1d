// Adds one device path to the UEFI console output variable "ConOut" as one
// more instance, unless "ConOut" already holds an identical instance.
#pragma once

#include "uefi/base.h"
#include "uefi/device_path.h"
#include "uefi/status.h"

// "ConOut" is also written by the operating system, so its stored value is
// judged before use. EFI_SUCCESS when the path was already there or was
// written; an error leaves "ConOut" as it was stored:
//   EFI_INVALID_PARAMETER  Path is NULL or malformed; nothing was read
//   EFI_OUT_OF_RESOURCES   the pool ran out during the merge
//   another error          of GetVariable reading "ConOut", or of SetVariable
// A stored value that is malformed, or does not end within the size read, is
// of no use to any console: it is replaced by Path alone.
EFI_STATUS AddConOutInstance(const EFI_DEVICE_PATH_PROTOCOL* Path);
