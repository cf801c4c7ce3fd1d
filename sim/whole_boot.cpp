#include "sim/whole_boot.h"

#include "uefi/smm_end_of_boot.h"
#include "uefi/smm_ready_to_lock.h"

namespace sim {

WholeBoot PlayWholeBoot(Notebook& N, unsigned ReadyToBootSignals) {
  WholeBoot Boot;
  Boot.Outcome = N.LoadDriver();
  Boot.EntryTraceEntries = N.GetTrace().Entries().size();
  if (!Boot.Outcome.EntryReturned) return Boot;
  N.RunLaterEvents();
  // A driver loaded inside SMRAM also sees the SMM core's ready-to-lock right
  // after the DXE one, the end of boot, and an S3 resume.
  const bool InSmram = N.GetBoard().InSmram;
  if (N.GetBoard().DxeSmmReadyToLock == Board::ReadyToLock::BeforeReadyToBoot) {
    N.InstallDxeSmmReadyToLock();
    if (InSmram) N.InstallSmmProtocol(EFI_SMM_READY_TO_LOCK_PROTOCOL::Guid);
  }
  if (!Boot.Outcome.EntryStatus.IsError()) {
    N.SignalReadyToBoot();
    const size_t Repeated = N.GetTrace().Entries().size();
    for (unsigned i = 1; i < ReadyToBootSignals && !N.GetConsole().HeldWaitingForKey(); ++i) N.SignalReadyToBoot();
    const std::vector<std::string>& Entries = N.GetTrace().Entries();
    Boot.RepeatedReadyToBoot.assign(Entries.begin() + Repeated, Entries.end());
    if (InSmram) {
      N.InstallSmmProtocol(kSmmExitBootServicesNotifyGuid);
      N.ResumeFromS3();
    }
  }
  return Boot;
}

}  // namespace sim
