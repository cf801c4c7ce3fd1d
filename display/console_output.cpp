#include "display/console_output.h"

#include "core/boot_pool.h"
#include "core/debug_log.h"
#include "core/debug_text.h"
#include "core/module_globals.h"
#include "core/setup_variables.h"
#include "display/con_out_instance.h"

namespace {

// "LBC" byte 4; a missing "LBC", or one too long or too short for the
// buffer, names the panel.
UINT8 ReadLbcConsoleSetting() {
  UINT8 Lbc[kLbcSize];
  UINTN Size = sizeof(Lbc);
  const EFI_STATUS Status = gModule.RuntimeServices->GetVariable(kLbcName, &kZorvikConfigGuid, nullptr, &Size, Lbc);
  if (Status.IsError() || Size < kLbcMinimumSize) {
    LogInfo("console", "\"LBC\" unusable (%s, size %llXh): console on the panel output", DebugStatus(Status).Text,
            Size);
    return kLbcConsoleOnPanel;
  }
  return Lbc[kLbcMode];
}

const CONSOLE_PATH_LIST* ChooseConsolePaths(UINT8 LbcSetting, UINT8 PrimaryDisplay) {
  for (const CONSOLE_PATH_CHOICE& Choice : kConsolePathChoices) {
    if (Choice.PrimaryDisplay == PrimaryDisplay) {
      // Setting 1 with display 4 gives kIgdPanelConsolePaths, setting 0 with display 1 gives
      // kPegConsolePaths; display 2 matches no row and ends in nullptr.
      return LbcSetting == kLbcConsoleOnPanel ? Choice.PanelPaths : Choice.DevicePaths;
    }
  }
  return nullptr;
}

}  // namespace

void SelectConsoleOutput(const UINT8* SaSetup) {
  const UINT8 LbcSetting = ReadLbcConsoleSetting();
  const UINT8 PrimaryDisplay = SaSetup[kSaSetupPrimaryDisplay];
  const CONSOLE_PATH_LIST* List = ChooseConsolePaths(LbcSetting, PrimaryDisplay);
  if (List == nullptr) {
    LogInfo("console", "\"LBC\" byte 4 %Xh, primary display %Xh: no console path, \"ConOut\" left alone",
            LbcSetting, PrimaryDisplay);
    return;
  }
  LogInfo("console", "\"LBC\" byte 4 %Xh, primary display %Xh: %llu console path(s)", LbcSetting, PrimaryDisplay,
          List->Count);

  VOID* Converter = nullptr;
  const EFI_STATUS Located =
      gModule.BootServices->LocateProtocol(&EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL::Guid, nullptr, &Converter);
  if (Located.IsError()) {
    LogWarning("console", "no device-path-from-text protocol (%s): \"ConOut\" left alone", DebugStatus(Located).Text);
    return;
  }
  AddConsolePaths(*List, static_cast<EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL*>(Converter));
}

void AddConsolePaths(const CONSOLE_PATH_LIST& List, EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL* Converter) {
  for (UINTN i = 0; i < List.Count; ++i) {
    CHAR16 Text[kConsolePathTextCapacity];
    // The lists in console_paths.h are checked at compile time to fit Text, terminating zero
    // included.
    WidenAscii(List.Texts[i], Text);
    EFI_DEVICE_PATH_PROTOCOL* Path = Converter->ConvertTextToDevicePath(Text);
    LogInfo("console", "console path %s", List.Texts[i]);
    // A failed merge leaves "ConOut" as it was; the next text is still added.
    IgnoreStatus(AddConOutInstance(Path));
    // The converter allocates the path for its caller to free. A failed conversion yields NULL,
    // which AddConOutInstance has already rejected with EFI_INVALID_PARAMETER.
    if (Path != nullptr) FreeBootPool(Path);
  }
}
