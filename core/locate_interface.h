// Looking up the interface of a protocol that carries one: the platform
// components and services this driver calls through a function table.
#pragma once

#include "uefi/base.h"

// The interface of the first installed instance of Protocol, or nullptr
// when none is installed.
VOID* LocateInterface(const EFI_GUID& Protocol);
