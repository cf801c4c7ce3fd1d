#include "boot/battery_authentication.h"

#include "boot/battery_warning_texts.h"
#include "core/debug_log.h"
#include "core/module_globals.h"
#include "uefi/simple_text_input.h"
#include "uefi/simple_text_output.h"

namespace {

// EcBattery1Status and EcBattery2Status.
constexpr UINT8 kEcBatteryPresent = 0x80;
constexpr UINT8 kEcBatteryAuthenticationFailed = 0x08;
// EcBattery1Auth and EcBattery2Auth: set when a battery that failed is of a
// kind this system does not support, clear when it is not a genuine one.
constexpr UINT8 kEcBatteryUnsupportedKind = 0x10;

// In order of precedence: one unauthorised battery outweighs any number of
// unsupported ones.
enum BatteryClass : UINT8 {
  kBatteryFine,
  kBatteryUnsupported,
  kBatteryUnauthorised,
};

// The warning for each class; none for a battery without fault.
constexpr const char* kBatteryWarningTexts[] = {
    nullptr,
    kUnsupportedBatteryText,
    kUnauthorisedBatteryText,
};

// The authentication register of a present battery is read even when the
// status shows no failure.
BatteryClass ClassifyBattery(UINT8 StatusRegister, UINT8 AuthRegister) {
  EC_ACCESS_PROTOCOL* Ec = gModule.Ec;
  const UINT8 Status = Ec->Read(Ec, StatusRegister);
  if ((Status & kEcBatteryPresent) == 0) return kBatteryFine;
  const UINT8 Auth = Ec->Read(Ec, AuthRegister);
  LogInfo("battery", "present: EC %Xh = %02Xh, EC %Xh = %02Xh", StatusRegister, Status, AuthRegister, Auth);
  if ((Status & kEcBatteryAuthenticationFailed) == 0) return kBatteryFine;
  return (Auth & kEcBatteryUnsupportedKind) != 0 ? kBatteryUnsupported : kBatteryUnauthorised;
}

void ShowWarning(const char* Text) {
  CHAR16 WideText[kBatteryWarningCapacity];
  WidenAscii(Text, WideText);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut = gModule.SystemTable->ConOut;
  IgnoreStatus(ConOut->ClearScreen(ConOut));
  IgnoreStatus(ConOut->SetAttribute(ConOut, EFI_TEXT_ATTR(EFI_WHITE, EFI_BACKGROUND_BLACK)));
  IgnoreStatus(ConOut->SetCursorPosition(ConOut, 0, 0));
  IgnoreStatus(ConOut->OutputString(ConOut, WideText));
}

// The ready-to-boot notification runs at TPL_CALLBACK, where WaitForEvent
// refuses to block and returns EFI_UNSUPPORTED at once. The loop then polls
// ReadKeyStroke, which the keyboard drivers keep fed from their own timer
// events at TPL_NOTIFY, so the wait works at either level. There is no
// time-out: the boot stays on the warning until Esc.
void WaitForEscape() {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn = gModule.SystemTable->ConIn;
  for (;;) {
    UINTN Index;
    IgnoreStatus(gModule.BootServices->WaitForEvent(1, &ConIn->WaitForKey, &Index));
    EFI_INPUT_KEY Key;
    if (ConIn->ReadKeyStroke(ConIn, &Key) != EFI_SUCCESS) continue;
    if (Key.ScanCode == SCAN_ESC) return;
  }
}

}  // namespace

void CheckBatteryAuthentication() {
  const BatteryClass Battery1 = ClassifyBattery(EcBattery1Status, EcBattery1Auth);
  const BatteryClass Battery2 = ClassifyBattery(EcBattery2Status, EcBattery2Auth);
  const BatteryClass Worst = Battery1 > Battery2 ? Battery1 : Battery2;
  const char* Text = kBatteryWarningTexts[Worst];
  LogInfo("battery", "battery 1 class %u, battery 2 class %u (1 unsupported, 2 unauthorised): %s", Battery1,
          Battery2, Worst == kBatteryFine ? "no warning" : "showing the warning, waiting for Esc");
  if (Text == nullptr) return;
  ShowWarning(Text);
  WaitForEscape();
  LogInfo("battery", "Esc read: the boot goes on");
}
