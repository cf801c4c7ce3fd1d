// The Notebook's SMRAM side: the SMM core with EFI_SMM_BASE2_PROTOCOL in the
// DXE protocol database, the SMM notifications the platform installs as it
// locks SMRAM and ends boot, and the S3 resume.
#include <csetjmp>

#include "sim/notebook.h"
#include "sim/uefi_text.h"

namespace sim {

void Notebook::InstallSmmCore() {
  smm_core_.SetInSmram(board_.InSmram);
  if (!board_.SmmBase2Present) return;
  EFI_HANDLE Handle = nullptr;
  IgnoreStatus(protocols_.Install(&Handle, EFI_SMM_BASE2_PROTOCOL::Guid, smm_core_.Base2()));
}

void Notebook::InstallSmmProtocol(const EFI_GUID& Protocol) {
  in_boot_ = true;
  if (setjmp(end_of_boot_) == 0) {
    trace_.Record("Platform.InstallSmmProtocol(" + GuidName(Protocol) + ")");
    smm_core_.InstallProtocol(Protocol);
  }
  in_boot_ = false;
}

void Notebook::ResumeFromS3() { smm_.Keeper().RestoreInPlaceOnResume(); }

}  // namespace sim
