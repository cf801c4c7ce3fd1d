// EFI_STATUS as a value type that cannot be dropped by accident.
#pragma once

#include "uefi/base.h"

// An aggregate of one UINTN: under the Microsoft x64 convention it travels in
// RAX exactly like the firmware's plain UINTN status, so it can stand in the
// raw function tables. It must keep no constructors for that to hold.
struct [[nodiscard]] EFI_STATUS {
  UINTN Value;

  static constexpr UINTN kErrorBit = 0x8000000000000000ull;
  constexpr bool IsError() const { return (Value & kErrorBit) != 0; }
};
static_assert(sizeof(EFI_STATUS) == sizeof(UINTN));

constexpr bool operator==(EFI_STATUS a, EFI_STATUS b) { return a.Value == b.Value; }
constexpr bool operator!=(EFI_STATUS a, EFI_STATUS b) { return a.Value != b.Value; }

constexpr EFI_STATUS EfiErrorStatus(UINTN code) { return EFI_STATUS{EFI_STATUS::kErrorBit | code}; }

constexpr EFI_STATUS EFI_SUCCESS{0};
constexpr EFI_STATUS EFI_LOAD_ERROR = EfiErrorStatus(1);
constexpr EFI_STATUS EFI_INVALID_PARAMETER = EfiErrorStatus(2);
constexpr EFI_STATUS EFI_UNSUPPORTED = EfiErrorStatus(3);
constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = EfiErrorStatus(4);
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = EfiErrorStatus(5);
constexpr EFI_STATUS EFI_NOT_READY = EfiErrorStatus(6);
constexpr EFI_STATUS EFI_DEVICE_ERROR = EfiErrorStatus(7);
constexpr EFI_STATUS EFI_WRITE_PROTECTED = EfiErrorStatus(8);
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EfiErrorStatus(9);
constexpr EFI_STATUS EFI_VOLUME_CORRUPTED = EfiErrorStatus(10);
constexpr EFI_STATUS EFI_NOT_FOUND = EfiErrorStatus(14);
constexpr EFI_STATUS EFI_ACCESS_DENIED = EfiErrorStatus(15);
constexpr EFI_STATUS EFI_TIMEOUT = EfiErrorStatus(18);
constexpr EFI_STATUS EFI_NOT_STARTED = EfiErrorStatus(19);
constexpr EFI_STATUS EFI_ALREADY_STARTED = EfiErrorStatus(20);
constexpr EFI_STATUS EFI_SECURITY_VIOLATION = EfiErrorStatus(26);

// Where the driver goes on regardless of a call's outcome, the discard is
// spelled out so a reader sees it is deliberate.
constexpr void IgnoreStatus(EFI_STATUS) {}
