// A notebook that boots again unchanged writes nothing to flash: whatever the
// first boot of a board had to record, the second finds recorded already. A
// first boot that ends in a power cycle or a shutdown leaves what it started
// to the boot after it, which must then run through.
#include "tests/module/boot_paths.h"
#include "tests/notebook_fixture.h"

namespace {

class SteadyStateBootTest : public test::NotebookTest {
 protected:
  // The whole boot: the entry and, when it stayed loaded, ready-to-boot.
  // Whether the entry returned.
  bool BootThrough(const sim::Board& B) {
    const sim::BootOutcome Outcome = Boot(B);
    if (Outcome.EntryReturned && !Outcome.EntryStatus.IsError()) N().SignalReadyToBoot();
    return Outcome.EntryReturned;
  }
};

TEST_F(SteadyStateBootTest, SecondBootOfEveryBoardFileWritesNoNonVolatileVariable) {
  for (const module::BootPath& Path : module::BoardFiles()) {
    SCOPED_TRACE(Path.Name);
    if (!BootThrough(Path.Board)) ASSERT_TRUE(BootThrough(N().NextBoot())) << "every boot is cut short again";
    const sim::Board Second = N().NextBoot();
    BootThrough(Second);
    EXPECT_EQ(N().GetVariables().NonVolatileWrites(), 0u) << testing::PrintToString(Calls({"RT.SetVariable("}));
  }
}

}  // namespace
