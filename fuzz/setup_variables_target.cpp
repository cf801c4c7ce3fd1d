// The setup variables ("SaSetup", "ZorvikConfig", "ZorvikScratchData",
// "LBC") of any size, attributes and content, as a setup program of any
// version leaves them, through the main sequence of two boots in a row,
// with the switchable-graphics answer, the power-cycle service and the boot
// mode varied too. Neither boot may write a byte it did not read or compute
// (sim/variable_write_rules.h), and a boot cut short by the power cycle or
// shutdown of a topology change must have recorded it: the next one is not
// cut short again.
#include "core/setup_variables.h"
#include "fuzz/fuzz_boot.h"
#include "fuzz/fuzz_target.h"
#include "sim/whole_boot.h"

namespace fuzz {
namespace {

constexpr size_t kMaxVariableSize = 1024;

struct SetupVariable {
  const char16_t* Name;
  const EFI_GUID* Guid;
};
const SetupVariable kSetupVariables[] = {{kSaSetupName, &kSaSetupGuid},
                                         {kZorvikConfigName, &kZorvikConfigGuid},
                                         {kZorvikScratchDataName, &kZorvikScratchDataGuid},
                                         {kLbcName, &kZorvikConfigGuid}};
constexpr size_t kSetupVariableCount = sizeof(kSetupVariables) / sizeof(kSetupVariables[0]);

struct VariableInput {
  bool Present = false;
  // As the store reports them (StoredAttributes).
  uint8_t Attributes = 0;
  uint16_t Size = 0;  // up to kMaxVariableSize; the bytes past Data are zero
  Bytes Data;
};

struct SetupVariablesInput {
  VariableInput Variables[kSetupVariableCount];
  uint8_t Switchable = 0;  // IsSwitchableGraphics
  bool PowerCycleService = false;
  bool PowerCycleReturns = false;
  uint8_t BootMode = 0;
};

template <typename Stream>
void Layout(Stream& S, SetupVariablesInput& In) {
  for (VariableInput& V : In.Variables) {
    S.Field(V.Present);
    S.Field(V.Attributes);
    S.Field(V.Size);
    S.Field(V.Data, kMaxVariableSize);
  }
  S.Field(In.Switchable);
  S.Field(In.PowerCycleService);
  S.Field(In.PowerCycleReturns);
  S.Field(In.BootMode);
}

// Whether the boot was cut short.
bool BootOnce(const sim::Board& B, sim::Board* Next) {
  sim::Notebook N(&B);
  N.GetMachine().SetClockLimit(kClockLimitPs);
  const sim::WholeBoot Boot = sim::PlayWholeBoot(N);
  RequireSoundBoot(N);
  N.WriteNextBoot(Next);
  return !Boot.Outcome.EntryReturned;
}

void Run(const uint8_t* Data, size_t Size) {
  const SetupVariablesInput In = ReadInput<SetupVariablesInput>(Data, Size);
  sim::Board& B = InputBoard("default");
  for (size_t i = 0; i < kSetupVariableCount; ++i) {
    const VariableInput& V = In.Variables[i];
    RemoveVariable(B, kSetupVariables[i].Name);
    if (!V.Present) continue;
    Bytes Stored = V.Data;
    Stored.resize(V.Size < kMaxVariableSize ? V.Size : kMaxVariableSize, 0);
    // A variable of no bytes does not exist: writing it with size 0 deletes it.
    if (Stored.empty()) continue;
    B.Variables.push_back({kSetupVariables[i].Name, *kSetupVariables[i].Guid,
                           StoredAttributes(V.Attributes), Stored});
  }
  B.SwitchableGraphics = In.Switchable;
  B.PowerCyclePresent = In.PowerCycleService;
  B.PowerCycleReturns = In.PowerCycleReturns;
  B.BootMode = In.BootMode;

  // Kept across inputs, as InputBoard is, for their storage.
  static sim::Board Second, Third;
  const bool FirstCutShort = BootOnce(B, &Second);
  const bool SecondCutShort = BootOnce(Second, &Third);
  Require(!(FirstCutShort && SecondCutShort), "two boots in a row cut short by the same topology change");
}

std::vector<Bytes> Seeds() {
  std::vector<SetupVariablesInput> Inputs;
  for (const sim::Board& Board : TestBoards()) {
    sim::Board B = Board;
    SetupVariablesInput In;
    for (size_t i = 0; i < kSetupVariableCount; ++i) {
      if (const sim::BoardVariable* V = sim::FindVariable(B, kSetupVariables[i].Name)) {
        In.Variables[i] = {true, static_cast<uint8_t>(V->Attributes), static_cast<uint16_t>(V->Data.size()), V->Data};
      }
    }
    In.Switchable = B.SwitchableGraphics;
    In.PowerCycleService = B.PowerCyclePresent;
    In.PowerCycleReturns = B.PowerCycleReturns;
    In.BootMode = static_cast<uint8_t>(B.BootMode);
    Inputs.push_back(In);
  }
  return WriteSeeds(Inputs);
}

}  // namespace

const FuzzTarget kSetupVariablesTarget = {"setup_variables", Run, Seeds};

}  // namespace fuzz
