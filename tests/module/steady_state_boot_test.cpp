// A notebook that boots again unchanged writes nothing to flash: whatever the
// first boot of a board had to record, the second finds recorded already.
#include "tests/module/boot_paths.h"
#include "tests/notebook_fixture.h"

namespace {

class SteadyStateBootTest : public test::NotebookTest {
 protected:
  // The whole boot: the entry and, when it stayed loaded, ready-to-boot.
  void BootThrough(const sim::Board& B) {
    const sim::BootOutcome Outcome = Boot(B);
    if (Outcome.EntryReturned && !Outcome.EntryStatus.IsError()) N().SignalReadyToBoot();
  }
};

TEST_F(SteadyStateBootTest, SecondBootOfEveryBoardFileWritesNoNonVolatileVariable) {
  for (const module::BootPath& Path : module::BoardFiles()) {
    SCOPED_TRACE(Path.Name);
    BootThrough(Path.Board);
    const sim::Board Second = N().NextBoot();
    BootThrough(Second);
    EXPECT_EQ(N().GetVariables().NonVolatileWrites(), 0u) << testing::PrintToString(Calls({"RT.SetVariable("}));
  }
}

}  // namespace
