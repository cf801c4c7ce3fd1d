// The release driver's log calls are empty: it never touches the debug UART.
#include <gmock/gmock.h>

#include "sim/whole_boot.h"
#include "tests/notebook_fixture.h"

namespace {

class ReleaseLogTest : public test::NotebookTest {};

TEST_F(ReleaseLogTest, WholeBootWritesNothingToTheDebugUart) {
  Create(sim::DefaultBoard());
  ASSERT_TRUE(sim::PlayWholeBoot(N()).Outcome.EntryReturned);
  EXPECT_THAT(N().DebugLines(), testing::IsEmpty());
  EXPECT_EQ(N().GetDebugUart().LineStatusReads(), 0u);
  EXPECT_EQ(N().GetDebugUart().BytesWritten(), 0u);
}

}  // namespace
