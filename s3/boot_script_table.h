// The S3 boot script table that the resume path replays.
#pragma once

#include "uefi/status.h"

EFI_STATUS InitBootScriptTable();
