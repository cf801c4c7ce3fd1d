// The PCI functions as the firmware's PCI bus driver published them, and the
// discrete GPU's subsystem ID registers, as serial lines: what the driver's
// ready-to-boot work starts from and what it leaves.
#pragma once

#include "uefi/boot_services.h"

// Every PCI function the PCI bus driver published, with its class, command
// register and PCI I/O attributes, each as one Record line.
void PrintPciFunctions(EFI_BOOT_SERVICES* BootServices, const char* Record);
// The subsystem dword (2Ch) and the register at 40h through which it is set,
// of both functions of the discrete GPU on bus 1: "<record> 1:0.F 2Ch X 40h Y".
void PrintDgpuSubsystemIds(const char* Record);
