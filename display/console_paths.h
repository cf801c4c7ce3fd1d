// The console output paths, in UEFI device path text syntax, and which list
// the setup options choose. The texts of a list are added in their order.
#pragma once

#include "core/ascii_text.h"
#include "uefi/base.h"

// Characters of the UCS-2 buffer a text is converted from, its zero included.
constexpr UINTN kConsolePathTextCapacity = 80;

struct CONSOLE_PATH_LIST {
  const char* const* Texts;
  UINTN Count;
};

template <UINTN N>
constexpr CONSOLE_PATH_LIST ConsolePathList(const char* const (&Texts)[N]) {
  return {Texts, N};
}

// The integrated GPU at 0:2.0, and the discrete GPU below the PEG root port
// 0:1.0, either directly or behind one more bridge level.
inline constexpr const char* kIgdConsoleTexts[] = {"Acpi(PNP0A03,0)/Pci(0x2,0x0)"};
inline constexpr const char* kPegConsoleTexts[] = {"PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)"};
// The same GPUs' built-in panel outputs, named by their ACPI _ADR.
inline constexpr const char* kIgdPanelConsoleTexts[] = {"Acpi(PNP0A03,0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)"};
inline constexpr const char* kPegPanelConsoleTexts[] = {
    "PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)/AcpiAdr(0x80010100)",
    "PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)/Pci(0x0,0x0)/AcpiAdr(0x80010100)",
};

template <UINTN N>
constexpr bool FitConsolePathBuffer(const char* const (&Texts)[N]) {
  for (const char* Text : Texts) {
    if (AsciiLength(Text) >= kConsolePathTextCapacity) return false;
  }
  return true;
}
static_assert(FitConsolePathBuffer(kIgdConsoleTexts) && FitConsolePathBuffer(kPegConsoleTexts) &&
              FitConsolePathBuffer(kIgdPanelConsoleTexts) && FitConsolePathBuffer(kPegPanelConsoleTexts));

inline constexpr CONSOLE_PATH_LIST kIgdConsolePaths = ConsolePathList(kIgdConsoleTexts);
inline constexpr CONSOLE_PATH_LIST kPegConsolePaths = ConsolePathList(kPegConsoleTexts);
inline constexpr CONSOLE_PATH_LIST kIgdPanelConsolePaths = ConsolePathList(kIgdPanelConsoleTexts);
inline constexpr CONSOLE_PATH_LIST kPegPanelConsolePaths = ConsolePathList(kPegPanelConsoleTexts);

// "SaSetup" byte 255, the primary display. Other values (PCI, automatic)
// name no path of this notebook.
constexpr UINT8 kPrimaryDisplayIgd = 0;
constexpr UINT8 kPrimaryDisplayPeg = 1;
constexpr UINT8 kPrimaryDisplaySwitchable = 4;  // the integrated GPU drives the panel

// "LBC" byte 4 = 1 (or "LBC" unreadable) names the panel output, any other
// value the whole graphics device.
constexpr UINT8 kLbcConsoleOnPanel = 1;

struct CONSOLE_PATH_CHOICE {
  UINT8 PrimaryDisplay;
  const CONSOLE_PATH_LIST* PanelPaths;
  const CONSOLE_PATH_LIST* DevicePaths;
};

inline constexpr CONSOLE_PATH_CHOICE kConsolePathChoices[] = {
    {kPrimaryDisplayIgd, &kIgdPanelConsolePaths, &kIgdConsolePaths},
    {kPrimaryDisplayPeg, &kPegPanelConsolePaths, &kPegConsolePaths},
    {kPrimaryDisplaySwitchable, &kIgdPanelConsolePaths, &kIgdConsolePaths},
};
