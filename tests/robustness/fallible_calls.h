// The platform calls the fault sweep fails, and what a failure of each looks
// like. A call is fallible when the platform can fail it in the field and
// the driver can see that it did, by a status or by a value:
//   - every call that returns an EFI_STATUS fails with EFI_DEVICE_ERROR, a
//     status no caller expects, releases (FreePool, FreePages, CloseEvent)
//     included; what a refused release keeps stays with the firmware;
//   - an EC register read of an EC that stops answering reads FFh, the
//     value of a bus nobody drives;
//   - a PCD read of an entry the database cannot give reads 0, as the PCD
//     services answer then;
//   - a text conversion that fails returns NULL;
//   - Int86 reports a thunk error (TRUE).
// Not fallible: what the panel platform answers (switchable graphics, the
// boot status flag, whether the panel hook applied) is the platform's
// setting, not a failure; the cycle data lookup has no failure to report;
// port and MMIO accesses reach hardware registers, whose contents are the
// board's (the fuzz targets vary them, the sweep does not).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "uefi/status.h"

namespace robustness {

struct FallibleCall {
  const char* Prefix;  // of the fault injection name
  uint64_t Failure;
};

inline constexpr FallibleCall kFallibleCalls[] = {
    {"BS.", EFI_DEVICE_ERROR.Value},
    {"RT.GetVariable", EFI_DEVICE_ERROR.Value},
    {"RT.SetVariable", EFI_DEVICE_ERROR.Value},
    {"EcAccessProtocol.Read", 0xFF},
    {"EcAccessProtocol.Write", EFI_DEVICE_ERROR.Value},
    {"PanelPlatformProtocol.SetSwitchState", EFI_DEVICE_ERROR.Value},
    {"PowerCycleProtocol.RequestPowerCycle", EFI_DEVICE_ERROR.Value},
    {"PcdTokenNumberProtocol.Get", 0},
    {"PcdTokenNumberProtocol.Set", EFI_DEVICE_ERROR.Value},
    {"PcdProtocol.Get64", 0},
    {"PcdProtocol.Set64", EFI_DEVICE_ERROR.Value},
    {"DevicePathFromText.ConvertTextToDevicePath", 0},
    {"SmmCommunication.Communicate", EFI_DEVICE_ERROR.Value},
    {"SmmBase2.", EFI_DEVICE_ERROR.Value},
    {"Smst.", EFI_DEVICE_ERROR.Value},
    {"LockBoxKeeper.", EFI_DEVICE_ERROR.Value},
    {"ConOut.", EFI_DEVICE_ERROR.Value},
    {"ConIn.ReadKeyStroke", EFI_DEVICE_ERROR.Value},
    {"PciIo(", EFI_DEVICE_ERROR.Value},
    {"LegacyBios.Int86", 1},
};

// The value that fails the call named Name, or none for a call that is not
// fallible.
inline std::optional<uint64_t> FailureOf(const std::string& Name) {
  for (const FallibleCall& Call : kFallibleCalls) {
    if (Name.compare(0, std::char_traits<char>::length(Call.Prefix), Call.Prefix) == 0) return Call.Failure;
  }
  return std::nullopt;
}

}  // namespace robustness
