// A stored "ConOut" of any content and attributes, a device path of any
// framing, well formed or broken (FramedDevicePath), with the setup
// options that choose the console paths, through the console selection of
// the main sequence. The operating system writes "ConOut"; whatever it holds,
// the driver writes back only the stored instances and the converted paths
// (sim/variable_write_rules.h) and never reads past the size the store
// gave.
#include "core/setup_variables.h"
#include "fuzz/fuzz_boot.h"
#include "fuzz/fuzz_target.h"
#include "uefi/guids.h"

namespace fuzz {
namespace {

struct ConOutInput {
  uint8_t PrimaryDisplay = 0;  // "SaSetup" byte 255
  bool LbcPresent = false;
  uint8_t LbcMode = 0;  // "LBC" byte 4
  bool ConOutPresent = false;
  // As the store reports them (StoredAttributes).
  uint8_t ConOutAttributes = 0;
  FramedDevicePath ConOut;
};

template <typename Stream>
void Layout(Stream& S, ConOutInput& In) {
  S.Field(In.PrimaryDisplay);
  S.Field(In.LbcPresent);
  S.Field(In.LbcMode);
  S.Field(In.ConOutPresent);
  S.Field(In.ConOutAttributes);
  Layout(S, In.ConOut);
}

void Run(const uint8_t* Data, size_t Size) {
  const ConOutInput In = ReadInput<ConOutInput>(Data, Size);
  sim::Board& B = InputBoard("default");
  VariableOf(B, kSaSetupName, kSaSetupGuid).Data.at(kSaSetupPrimaryDisplay) = In.PrimaryDisplay;
  if (In.LbcPresent) {
    VariableOf(B, kLbcName, kZorvikConfigGuid).Data.at(kLbcMode) = In.LbcMode;
  } else {
    RemoveVariable(B, kLbcName);
  }
  RemoveVariable(B, u"ConOut");
  const Bytes ConOut = PathBytes(In.ConOut);
  // A variable of no bytes does not exist: writing it with size 0 deletes it.
  if (In.ConOutPresent && !ConOut.empty()) {
    B.Variables.push_back({u"ConOut", EFI_GLOBAL_VARIABLE, StoredAttributes(In.ConOutAttributes), ConOut});
  }
  sim::Notebook N(&B);
  N.GetMachine().SetClockLimit(kClockLimitPs);
  N.LoadDriver();
  RequireSoundBoot(N);
}

ConOutInput InputOf(const sim::Board& B) {
  ConOutInput In;
  sim::Board Copy = B;
  if (const sim::BoardVariable* SaSetup = sim::FindVariable(Copy, kSaSetupName)) {
    In.PrimaryDisplay = SaSetup->Data.size() > kSaSetupPrimaryDisplay ? SaSetup->Data[kSaSetupPrimaryDisplay] : 0;
  }
  if (const sim::BoardVariable* Lbc = sim::FindVariable(Copy, kLbcName)) {
    In.LbcPresent = true;
    In.LbcMode = Lbc->Data.size() > kLbcMode ? Lbc->Data[kLbcMode] : 0;
  }
  if (const sim::BoardVariable* ConOut = sim::FindVariable(Copy, u"ConOut")) {
    In.ConOutPresent = true;
    In.ConOutAttributes = static_cast<uint8_t>(ConOut->Attributes);
    In.ConOut = FramedPathOf(ConOut->Data);
  }
  return In;
}

// Each test board as it stands, and as its first boot left "ConOut", under
// every console path choice.
std::vector<Bytes> Seeds() {
  std::vector<ConOutInput> Inputs;
  for (const sim::Board& B : TestBoards()) {
    Inputs.push_back(InputOf(B));
    sim::Board After;
    {
      sim::Notebook N(B);
      N.LoadDriver();
      After = N.NextBoot();
    }
    for (const uint8_t PrimaryDisplay : {0, 1, 4}) {
      for (const uint8_t LbcMode : {0, 1}) {
        ConOutInput In = InputOf(After);
        In.PrimaryDisplay = PrimaryDisplay;
        In.LbcPresent = true;
        In.LbcMode = LbcMode;
        Inputs.push_back(In);
      }
    }
  }
  return WriteSeeds(Inputs);
}

}  // namespace

const FuzzTarget kConOutTarget = {"con_out", Run, Seeds};

}  // namespace fuzz
