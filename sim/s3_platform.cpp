// The notebook's S3 and SMM pieces: EFI_PCD_PROTOCOL with the board's token
// spaces, the boot script control block that another module may have
// created, SMM communication with the lock-box keeper, and
// EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL.
#include <cstdlib>
#include <cstring>

#include "s3/boot_script_format.h"
#include "sim/notebook.h"
#include "uefi/dxe_smm_ready_to_lock.h"
#include "uefi/smm_communication.h"

namespace sim {

void Notebook::InstallS3Platform() {
  for (const auto& Entry : board_.PcdTokenSpaces) pcd_spaces_.Declare(Entry.TokenSpace, Entry.Token, Entry.Value);
  if (board_.BootScriptControlByAnotherModule) {
    EFI_PHYSICAL_ADDRESS Control = 0xFFFFFFFF;
    if (memory_.AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 1, &Control).IsError()) std::abort();
    std::memset(reinterpret_cast<void*>(Control), 0, sizeof(BOOT_SCRIPT_CONTROL));
    pcd_spaces_.Declare(kBootScriptPcdTokenSpaceGuid, kBootScriptControlPcdToken, Control);
  }
  FillPcdProtocol(&pcd_spaces_protocol_);
  smm_.SetKeeperPresent(board_.LockBoxKeeperPresent);

  auto Install = [this](bool Present, const EFI_GUID& Guid, void* Interface) {
    if (!Present) return;
    EFI_HANDLE Handle = nullptr;
    IgnoreStatus(protocols_.Install(&Handle, Guid, Interface));
  };
  Install(board_.PcdProtocolPresent, EFI_PCD_PROTOCOL::Guid, &pcd_spaces_protocol_);
  Install(board_.SmmCommunicationPresent, EFI_SMM_COMMUNICATION_PROTOCOL::Guid, smm_.Protocol());
  Install(board_.DxeSmmReadyToLock == Board::ReadyToLock::AtStart, EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL::Guid, nullptr);
}

void Notebook::InstallDxeSmmReadyToLock() {
  trace_.Record("Platform.InstallDxeSmmReadyToLock");
  EFI_HANDLE Handle = nullptr;
  IgnoreStatus(protocols_.Install(&Handle, EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL::Guid, nullptr));
}

}  // namespace sim
