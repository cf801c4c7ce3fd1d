#include "e2e/firmware/rig_scenario.h"

#include "e2e/firmware/qemu_fw_cfg.h"

namespace {

EFI_STATUS Checked(EFI_STATUS Status, UINTN Size, const RIG_SCENARIO& Scenario) {
  if (Status.IsError()) return Status;
  if (Size != sizeof(Scenario) || Scenario.Signature != kRigScenarioSignature || Scenario.Size != sizeof(Scenario)) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS ReadRigScenario(EFI_RUNTIME_SERVICES* RuntimeServices, RIG_SCENARIO* Scenario) {
  UINTN Size = sizeof(*Scenario);
  return Checked(RuntimeServices->GetVariable(kRigScenarioName, &kRigScenarioGuid, nullptr, &Size, Scenario), Size,
                 *Scenario);
}

EFI_STATUS ReadRigScenarioFromFwCfg(RIG_SCENARIO* Scenario) {
  UINTN Size = sizeof(*Scenario);
  return Checked(ReadFwCfgFile(kRigScenarioFwCfgFile, Scenario, &Size), Size, *Scenario);
}

void FillPseudoRandom(UINT8* Area, UINTN Size, UINT32 Seed) {
  UINT32 State = Seed;
  for (UINTN Offset = 0; Offset < Size; ++Offset) {
    State = State * 1103515245u + 12345u;
    Area[Offset] = static_cast<UINT8>(State >> 16);
  }
}

void FillNvsArea(const RIG_SCENARIO& Scenario, UINT8* Area, UINTN Size) {
  FillPseudoRandom(Area, Size, kNvsAreaFillSeed);
  // Entries are applied in order, so a repeated offset keeps the last value.
  for (UINT32 Index = 0; Index < Scenario.NvsByteCount && Index < kRigMaxNvsBytes; ++Index) {
    const RIG_NVS_BYTE& Byte = Scenario.NvsBytes[Index];
    if (Byte.Offset < Size) Area[Byte.Offset] = Byte.Value;
  }
}
