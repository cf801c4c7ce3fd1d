#include "display/console_output.h"

#include "core/boot_pool.h"
#include "core/module_globals.h"
#include "core/setup_variables.h"
#include "display/con_out_instance.h"

namespace {

// "LBC" byte 4; a missing "LBC", or one too long or too short for the
// buffer, names the panel.
UINT8 ReadLbcConsoleSetting() {
  UINT8 Lbc[kLbcSize];
  UINTN Size = sizeof(Lbc);
  if (gModule.RuntimeServices->GetVariable(kLbcName, &kZorvikConfigGuid, nullptr, &Size, Lbc).IsError() ||
      Size < kLbcMinimumSize) {
    return kLbcConsoleOnPanel;
  }
  return Lbc[kLbcMode];
}

const CONSOLE_PATH_LIST* ChooseConsolePaths(UINT8 LbcSetting, UINT8 PrimaryDisplay) {
  for (const CONSOLE_PATH_CHOICE& Choice : kConsolePathChoices) {
    if (Choice.PrimaryDisplay == PrimaryDisplay) {
      return LbcSetting == kLbcConsoleOnPanel ? Choice.PanelPaths : Choice.DevicePaths;
    }
  }
  return nullptr;
}

}  // namespace

void SelectConsoleOutput(const UINT8* SaSetup) {
  const UINT8 LbcSetting = ReadLbcConsoleSetting();
  const CONSOLE_PATH_LIST* List = ChooseConsolePaths(LbcSetting, SaSetup[kSaSetupPrimaryDisplay]);
  if (List == nullptr) return;

  VOID* Converter = nullptr;
  if (gModule.BootServices->LocateProtocol(&EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL::Guid, nullptr, &Converter)
          .IsError()) {
    return;
  }
  AddConsolePaths(*List, static_cast<EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL*>(Converter));
}

void AddConsolePaths(const CONSOLE_PATH_LIST& List, EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL* Converter) {
  for (UINTN i = 0; i < List.Count; ++i) {
    CHAR16 Text[kConsolePathTextCapacity];
    WidenAscii(List.Texts[i], Text);
    EFI_DEVICE_PATH_PROTOCOL* Path = Converter->ConvertTextToDevicePath(Text);
    // A failed merge leaves "ConOut" as it was; the next text is still added.
    IgnoreStatus(AddConOutInstance(Path));
    if (Path != nullptr) FreeBootPool(Path);
  }
}
