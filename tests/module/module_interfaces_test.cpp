// The module description lists every interface the driver names to the
// firmware: each GUID it passes to a boot service, a runtime service, the
// SMM system table, EFI_PCD_PROTOCOL or the lock-box keeper on any path of
// its boots (every board file and the entry paths of boot_paths.h, played
// through ready-to-boot) is one of tools/module_interfaces.h, the list the
// description is written from.
#include <regex>
#include <set>
#include <string>

#include "sim/uefi_text.h"
#include "sim/whole_boot.h"
#include "tests/module/boot_paths.h"
#include "tests/notebook_fixture.h"
#include "tools/module_interfaces.h"

namespace {

class ModuleInterfaces : public test::NotebookTest {};

TEST_F(ModuleInterfaces, ListEveryGuidTheDriverPassesToTheFirmware) {
  std::set<std::string> Listed;
  for (const tools::ModuleInterface& Protocol : tools::kModuleProtocols) Listed.insert(sim::GuidName(Protocol.Guid));
  for (const tools::ModuleInterface& Guid : tools::kModuleGuids) Listed.insert(sim::GuidName(Guid.Guid));

  // How the trace names a GUID: by its name where the simulator knows one
  // (an interface's, ending in Protocol or Guid, or a UEFI constant's), else
  // in registry form.
  static const std::regex GuidToken(
      R"(\b(\w+(Protocol|PROTOCOL|Guid|GUID)|EFI_GLOBAL_VARIABLE|EFI_EVENT_GROUP_\w+|[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\b)");
  // LocateHandleBuffer's search types are no GUIDs.
  const std::set<std::string> kSearchTypes = {"AllHandles", "ByRegisterNotify", "ByProtocol"};
  std::set<std::string> Unlisted;
  size_t Named = 0;
  for (const module::BootPath& Path : module::EntryPaths()) {
    SCOPED_TRACE(Path.Name);
    Create(Path.Board);
    sim::PlayWholeBoot(N());
    for (const std::string& Entry : ServiceCalls()) {
      const std::string Call = Entry.substr(0, Entry.find(" -> "));
      const std::string Arguments = Call.substr(Call.find('(') + 1);
      for (auto It = std::sregex_iterator(Arguments.begin(), Arguments.end(), GuidToken);
           It != std::sregex_iterator(); ++It) {
        if (kSearchTypes.count(It->str()) != 0) continue;
        ++Named;
        if (Listed.count(It->str()) == 0) Unlisted.insert(It->str() + " in " + Call);
      }
    }
  }
  EXPECT_GT(Named, 100u);
  EXPECT_TRUE(Unlisted.empty()) << testing::PrintToString(Unlisted);
}

}  // namespace
