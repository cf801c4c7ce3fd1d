/*
 * Prints two sections of a run's report from what the simulated notebook recorded. The console
 * path section takes the chosen paths from trace text, then shows "ConOut" from the starting board
 * and from the variable store after the run, both through one printing helper. The screen section
 * frames the captured console lines and lists the keys found in the trace. Both cut values out of
 * trace lines by their wording, so a change to those messages has to be matched here.
 */
#include "tools/console_report.h"

#include <cstdio>
#include <string>

#include "sim/device_path_text.h"
#include "sim/uefi_text.h"
#include "uefi/guids.h"

namespace {

void PrintConOut(const char* When, const sim::BoardVariable* Variable) {
  if (Variable == nullptr) {
    std::printf("  \"ConOut\" %s: absent\n", When);
    return;
  }
  std::printf("  \"ConOut\" %s: attributes %s, %zu bytes\n", When, sim::Hex(Variable->Attributes).c_str(),
              Variable->Data.size());
  const std::string Text = sim::DevicePathToText(Variable->Data);
  // One instance a line.
  size_t Start = 0;
  int Depth = 0;
  // Runs one step past the end so that the last instance, which no comma follows, is printed too.
  for (size_t i = 0; i <= Text.size(); ++i) {
    if (i < Text.size() && Text[i] == '(') ++Depth;
    if (i < Text.size() && Text[i] == ')') --Depth;
    // A comma inside parentheses belongs to a node's arguments. "A(1,2),B" splits only at index 6,
    // giving "A(1,2)" and "B".
    if (i == Text.size() || (Text[i] == ',' && Depth == 0)) {
      std::printf("    %s\n", Text.substr(Start, i - Start).c_str());
      Start = i + 1;
    }
  }
}

}  // namespace

void ReportConsolePath(sim::Notebook& N, const sim::Board& Before) {
  const auto Conversions = N.GetTrace().Filter({"DevicePathFromText.ConvertTextToDevicePath("});
  if (Conversions.empty()) std::printf("  no console path chosen\n");
  // 'DevicePathFromText.ConvertTextToDevicePath("text") -> 1Eh bytes'
  for (const std::string& C : Conversions) {
    const size_t Open = C.find('"'), Close = C.rfind('"'), Arrow = C.rfind("-> ");
    std::printf("  chosen %s (converted: %s)\n", C.substr(Open + 1, Close - Open - 1).c_str(),
                C.substr(Arrow + 3).c_str());
  }

  const sim::BoardVariable* Old = nullptr;
  // The search does not stop at a match, so the last of several would be shown.
  for (const auto& V : Before.Variables) {
    if (V.Name == u"ConOut" && V.Guid == EFI_GLOBAL_VARIABLE) Old = &V;
  }
  PrintConOut("before", Old);
  // The stored variable has another type, so it is copied into a BoardVariable that outlives the
  // call below.
  sim::BoardVariable New;
  const sim::StoredVariable* Stored = N.GetVariables().Find(u"ConOut", EFI_GLOBAL_VARIABLE);
  if (Stored != nullptr) New = {u"ConOut", EFI_GLOBAL_VARIABLE, Stored->Attributes, Stored->Data};
  PrintConOut("after", Stored != nullptr ? &New : nullptr);
}

void ReportWarningScreen(sim::Notebook& N) {
  sim::Console& Console = N.GetConsole();
  if (Console.Output().empty()) {
    std::printf("  none shown\n");
    return;
  }
  const std::string Border = "  +" + std::string(sim::Console::kColumns, '-') + "+";
  std::printf("%s\n", Border.c_str());
  for (const std::string& Line : Console.ScreenLines()) {
    std::printf("  |%-*s|\n", sim::Console::kColumns, Line.c_str());
  }
  std::printf("%s\n", Border.c_str());
  std::string Keys;
  for (const std::string& Read : N.GetTrace().Filter({"ConIn.ReadKeyStroke() -> EFI_SUCCESS "})) {
    // sizeof counts the literal's terminating NUL, hence the - 1. The literal must stay the same
    // as the filter's.
    Keys += (Keys.empty() ? "" : ", ") + Read.substr(sizeof("ConIn.ReadKeyStroke() -> EFI_SUCCESS ") - 1);
  }
  std::printf("  keys read: %s\n", Keys.empty() ? "none" : Keys.c_str());
  if (Console.HeldWaitingForKey()) {
    std::printf("  the boot stays on this screen: no Esc among the keys typed\n");
  }
}
