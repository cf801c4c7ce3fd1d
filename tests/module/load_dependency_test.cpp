// The dependency expression asks for exactly what the image entry needs at
// load time. The entry is booted on every path in the simulator with its
// LocateProtocol calls recorded. Each protocol it locates must be either a
// load dependency or one it can do without; each variable service it calls
// brings in the architectural protocol behind it; and each load dependency
// must be something the entry really locates or calls upon.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "display/igd_opregion.h"
#include "driver/load_dependencies.h"
#include "sim/uefi_text.h"
#include "tests/module/boot_paths.h"
#include "tests/notebook_fixture.h"
#include "uefi/device_path_from_text.h"
#include "uefi/dxe_smm_ready_to_lock.h"
#include "uefi/legacy_bios.h"
#include "uefi/smm_base2.h"
#include "uefi/smm_communication.h"

namespace {

// Protocols the entry locates and can do without: were they in the
// expression, the driver would never start on a notebook that lacks them.
const struct {
  EFI_GUID Guid;
  const char* WithoutIt;
} kDoneWithout[] = {
    {POWER_CYCLE_PROTOCOL::Guid, "after a topology change the machine is shut down instead"},
    {EFI_LEGACY_BIOS_PROTOCOL::Guid, "there is no CSM; the EDID comes from the EDID Discovered instance"},
    {IGD_OPREGION_PROTOCOL::Guid, "the OpRegion is updated from a notification when it arrives"},
    {EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL::Guid, "ConOut keeps the platform's own console choice"},
    {EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL::Guid, "the table is locked from a notification when SMM locks"},
    {EFI_SMM_COMMUNICATION_PROTOCOL::Guid, "no SMM, no lock boxes to fill"},
    {EFI_SMM_BASE2_PROTOCOL::Guid, "the driver runs outside SMRAM, where the SMRAM copy has no part"},
};

// The runtime services behind the architectural protocols of the list.
const struct {
  EFI_GUID Guid;
  const char* Service;
} kServedBy[] = {
    {EFI_VARIABLE_ARCH_PROTOCOL_GUID, "RT.GetVariable("},
    {EFI_VARIABLE_WRITE_ARCH_PROTOCOL_GUID, "RT.SetVariable("},
};

bool IsLoadDependency(const EFI_GUID& Guid) {
  for (const LoadDependency& Dependency : kLoadDependencies) {
    if (Dependency.Guid == Guid) return true;
  }
  return false;
}

const char* DoneWithout(const EFI_GUID& Guid) {
  for (const auto& Optional : kDoneWithout) {
    if (Optional.Guid == Guid) return Optional.WithoutIt;
  }
  return nullptr;
}

const char* ServiceOf(const EFI_GUID& Guid) {
  for (const auto& Architectural : kServedBy) {
    if (Architectural.Guid == Guid) return Architectural.Service;
  }
  return nullptr;
}

// Stands in for BS.LocateProtocol while the entry runs: records every GUID
// asked for and, when told to, answers for one protocol that it is not
// installed.
class LocateRecorder {
 public:
  explicit LocateRecorder(sim::Notebook& N) : Services(N.SystemTable()->BootServices) {
    Original = Services->LocateProtocol;
    Services->LocateProtocol = &Locate;
    Located.clear();
  }
  ~LocateRecorder() {
    Services->LocateProtocol = Original;
    Hidden.reset();
  }

  static inline std::vector<EFI_GUID> Located;
  static inline std::optional<EFI_GUID> Hidden;

 private:
  static EFI_STATUS EFIAPI Locate(const EFI_GUID* Protocol, VOID* Registration, VOID** Interface) {
    if (Protocol != nullptr) Located.push_back(*Protocol);
    if (Protocol != nullptr && Hidden && *Protocol == *Hidden) return EFI_NOT_FOUND;
    return Original(Protocol, Registration, Interface);
  }

  EFI_BOOT_SERVICES* Services;
  static inline decltype(EFI_BOOT_SERVICES::LocateProtocol) Original = nullptr;
};

struct EntryCalls {
  std::vector<EFI_GUID> Located;
  std::vector<std::string> Trace;  // of the entry only
};

class LoadDependencyTest : public test::NotebookTest {
 protected:
  EntryCalls BootEntry(const sim::Board& B, std::optional<EFI_GUID> Hide = std::nullopt) {
    sim::Notebook& Notebook = Create(B);
    EntryCalls Calls;
    {
      LocateRecorder Recorder(Notebook);
      LocateRecorder::Hidden = Hide;
      Notebook.LoadDriver();
      Calls.Located = LocateRecorder::Located;
    }
    Calls.Trace = Notebook.GetTrace().Entries();
    return Calls;
  }
};

TEST_F(LoadDependencyTest, EveryProtocolTheEntryLocatesIsADependencyOrOneItDoesWithout) {
  for (const module::BootPath& Path : module::EntryPaths()) {
    SCOPED_TRACE(Path.Name);
    for (const EFI_GUID& Guid : BootEntry(Path.Board).Located) {
      const bool Required = IsLoadDependency(Guid);
      const bool Optional = DoneWithout(Guid) != nullptr;
      EXPECT_TRUE(Required != Optional) << sim::GuidName(Guid)
                                        << (Required ? " is both a load dependency and optional"
                                                     : " is located at entry but neither a load dependency nor "
                                                       "a protocol the entry does without");
    }
  }
}

TEST_F(LoadDependencyTest, EveryVariableServiceTheEntryCallsHasItsProtocolAsADependency) {
  for (const module::BootPath& Path : module::EntryPaths()) {
    SCOPED_TRACE(Path.Name);
    const EntryCalls Calls = BootEntry(Path.Board);
    for (const auto& Architectural : kServedBy) {
      for (const std::string& Call : Calls.Trace) {
        if (Call.rfind(Architectural.Service, 0) != 0) continue;
        EXPECT_TRUE(IsLoadDependency(Architectural.Guid)) << Call;
        break;
      }
    }
  }
}

TEST_F(LoadDependencyTest, EveryDependencyIsLocatedOrCalledUponByTheEntry) {
  std::set<std::string> Located, Services;
  for (const module::BootPath& Path : module::EntryPaths()) {
    const EntryCalls Calls = BootEntry(Path.Board);
    for (const EFI_GUID& Guid : Calls.Located) Located.insert(sim::GuidText(Guid));
    for (const auto& Architectural : kServedBy) {
      for (const std::string& Call : Calls.Trace) {
        if (Call.rfind(Architectural.Service, 0) == 0) Services.insert(Architectural.Service);
      }
    }
  }
  for (const LoadDependency& Dependency : kLoadDependencies) {
    if (const char* Service = ServiceOf(Dependency.Guid)) {
      EXPECT_EQ(Services.count(Service), 1u) << Dependency.Name << ": the entry never calls " << Service << "...)";
    } else {
      EXPECT_EQ(Located.count(sim::GuidText(Dependency.Guid)), 1u) << Dependency.Name << " is never located";
    }
  }
}

// Each protocol the entry does without really is one: hidden from it on
// every path, the boot still ends without a fault the simulator catches.
TEST_F(LoadDependencyTest, EntryCopesWithoutEachProtocolItDoesWithout) {
  for (const auto& Optional : kDoneWithout) {
    for (const module::BootPath& Path : module::EntryPaths()) {
      SCOPED_TRACE(sim::GuidName(Optional.Guid) + " hidden (" + Optional.WithoutIt + "), " + Path.Name);
      BootEntry(Path.Board, Optional.Guid);
      Finish();
    }
  }
}

}  // namespace
