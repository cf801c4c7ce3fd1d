// The SMM core of the simulated notebook: EFI_SMM_BASE2_PROTOCOL, which it
// installs in the DXE protocol database as well, the SMM system table with
// SMRAM pool and SMM protocol notifications, and the SMM protocol database
// into which the platform installs its SMM notifications (SMM ready-to-lock,
// the end of boot). Whether the driver runs inside SMRAM is the board's:
// InSmm reports it, and outside SMRAM GetSmstLocation fails with
// EFI_UNSUPPORTED, as on real firmware.
//
// Of the SMM system table only SmmAllocatePool, SmmFreePool and
// SmmRegisterProtocolNotify are served; a call of any other member is a
// violation. SmmFreePool takes only SMRAM pool that is allocated; a NULL
// function unhooks the registration *Registration names, which must be one
// for that protocol (EFI_NOT_FOUND and a violation otherwise). SMRAM pool
// lives for the life of the platform, except pool of a driver image that
// is unloaded.
//
// The image that registers while loaded is the driver's: when it is unloaded
// (an error return of its entry), a notification of it still registered is
// a violation, unless its unhooking was refused, and is never called again.
//
// Trace: "SmmBase2.InSmm() -> EFI_SUCCESS TRUE", "SmmBase2.GetSmstLocation()
// -> EFI_SUCCESS", "Smst.SmmAllocatePool(EfiRuntimeServicesData, 18h) ->
// EFI_SUCCESS", "Smst.SmmFreePool() -> EFI_SUCCESS",
// "Smst.SmmRegisterProtocolNotify(<protocol>) -> EFI_SUCCESS", an unhooking
// as "Smst.SmmRegisterProtocolNotify(<protocol>, NULL) -> EFI_SUCCESS"; an
// installation runs each notification registered for the protocol as
// "SmmNotify(<protocol>) -> <what the function returned>". Fault injection
// under those names (not SmmNotify).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "sim/faults.h"
#include "sim/memory.h"
#include "sim/trace.h"
#include "uefi/smm_base2.h"
#include "uefi/smm_system_table.h"

namespace sim {

struct SmmNotification {
  EFI_GUID Protocol{};
  EFI_SMM_NOTIFY_FN Function = nullptr;
  uintptr_t Registration = 0;  // the value handed out for it
  bool ByImage = false;        // registered by the driver's image while it was loaded
  bool UnhookRefused = false;  // its unhooking failed by fault injection
};

class SmmCore {
 public:
  SmmCore(Trace& T, Violations& V, Faults& F, Memory& M);
  SmmCore(const SmmCore&) = delete;
  SmmCore& operator=(const SmmCore&) = delete;

  void SetInSmram(bool InSmram) { in_smram_ = InSmram; }
  EFI_SMM_BASE2_PROTOCOL* Base2() { return &base2_; }
  EFI_SMM_SYSTEM_TABLE2* Smst() { return &smst_; }

  // Installs Protocol, without an interface, on a new SMM handle; the
  // notifications registered for it before run, in registration order.
  void InstallProtocol(const EFI_GUID& Protocol);

  // In registration order.
  const std::vector<SmmNotification>& Notifications() const { return notifications_; }
  const std::vector<EFI_GUID>& InstalledProtocols() const { return installed_; }
  bool IsSmramPool(const void* Buffer) const { return smram_pool_.count(Buffer) != 0; }

  // The driver's image is gone: reports its notifications still registered.
  void UnloadDriverImage();

  // Served by the protocol and table members.
  EFI_STATUS InSmm(const EFI_SMM_BASE2_PROTOCOL* This, BOOLEAN* InSmram);
  EFI_STATUS GetSmstLocation(const EFI_SMM_BASE2_PROTOCOL* This, EFI_SMM_SYSTEM_TABLE2** Smst);
  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID** Buffer);
  EFI_STATUS FreePool(VOID* Buffer);
  EFI_STATUS RegisterProtocolNotify(const EFI_GUID* Protocol, EFI_SMM_NOTIFY_FN Function, VOID** Registration);

 private:
  EFI_STATUS Unhook(const EFI_GUID& Protocol, VOID** Registration);
  SmmNotification* FindRegistration(const VOID* const* Registration);

  Trace& trace_;
  Violations& violations_;
  Faults& faults_;
  Memory& memory_;
  bool in_smram_ = false;
  EFI_SMM_BASE2_PROTOCOL base2_{};
  EFI_SMM_SYSTEM_TABLE2 smst_{};
  std::vector<SmmNotification> notifications_;
  std::vector<EFI_GUID> installed_;
  std::set<const void*> smram_pool_;
  uintptr_t last_registration_ = 0;
  bool unloaded_ = false;
};

}  // namespace sim
