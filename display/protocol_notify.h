// Waiting for another driver to install a protocol.
#pragma once

#include "uefi/boot_services.h"

// Creates a notify-signal event at TPL_NOTIFY for Notify (no context) and
// registers it for every later installation of Protocol, storing the key in
// *Registration. Returns the status of RegisterProtocolNotify, or that of
// CreateEvent when there is no event to register.
EFI_STATUS NotifyOnProtocolInstall(const EFI_GUID& Protocol, EFI_EVENT_NOTIFY Notify, VOID** Registration);
