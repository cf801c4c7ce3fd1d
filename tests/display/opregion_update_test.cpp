// The OpRegion update: the fields written byte for byte (BCLM per panel
// class, the lid state, mailbox 5), the deferred update that waits for the
// platform configuration protocol and tries once, and what is left alone.
#include "display/opregion_update.h"

#include "display/builtin_edid_table.h"
#include "tests/display/panel_test_support.h"
#include "tests/notebook_fixture.h"

namespace {

using test::Bytes;
using test::OpRegion32;
using test::OpRegionBytes;
using test::PanelBoard;
using test::PanelsOwnEdid;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Byte offsets from the start of the OpRegion. BCLM takes 40 bytes, 31Ch to 343h, and mailbox 5
// takes 400h bytes, 1C00h to 1FFFh.
constexpr size_t kTidx = 0x1A4, kClid = 0x1AC, kCdck = 0x1B0, kBclp = 0x310, kBclm = 0x31C, kMailbox5 = 0x1C00;

// The brightness levels for PanelIndex 0 and 1, and for PanelIndex 2.
const std::vector<uint16_t> kBclmRecords01 = {0x8104, 0x8A0D, 0x8F12, 0x9417, 0x991C, 0x9E21, 0xA326,
                                              0xA82B, 0xAD33, 0xB23C, 0xB747, 0xBC52, 0xC15E, 0xC66B,
                                              0xCB79, 0xD088, 0xD5A2, 0xDABE, 0xDFDD, 0xE4FF};
// Equal to the table above in the first six entries and in the high byte of each one. The low
// bytes part at the seventh, A328h against A326h, and meet again at the last, so the whole list
// has to be compared to tell the two apart.
const std::vector<uint16_t> kBclmRecord2 = {0x8104, 0x8A0D, 0x8F12, 0x9417, 0x991C, 0x9E21, 0xA328,
                                            0xA831, 0xAD3C, 0xB247, 0xB754, 0xBC61, 0xC170, 0xC680,
                                            0xCB91, 0xD0A3, 0xD5B8, 0xDACE, 0xDFE6, 0xE4FF};

std::vector<uint16_t> Bclm(sim::Notebook& N) {
  const Bytes B = OpRegionBytes(N, kBclm, 40);
  std::vector<uint16_t> Out;
  // Entries are stored low byte first: bytes 04h and 81h become 04h | 8100h = 8104h.
  for (size_t i = 0; i < 40; i += 2) Out.push_back(static_cast<uint16_t>(B[i] | B[i + 1] << 8));
  return Out;
}

// Mailbox 5 as the graphics driver reads it: PHED 1, the 128 bytes of the
// panel's EDID, and nothing but zeros after them.
Bytes Mailbox5With(const Bytes& Edid) {
  Bytes M = {0x01, 0x00, 0x00, 0x00};
  M.insert(M.end(), Edid.begin(), Edid.end());
  // The resize does the zero padding: 4 + 128 bytes are in place, so 892 zeros follow.
  M.resize(0x400, 0);
  return M;
}

Bytes Entry(size_t Index) { return Bytes(kBuiltInEdidTable[Index].Bytes, kBuiltInEdidTable[Index].Bytes + 128); }

// The default board's OpRegion with every byte of mailbox 5 set beforehand.
sim::Board OpRegionBoard(const Bytes& Edid) {
  sim::Board B = PanelBoard(Edid);
  // With 5Ah there beforehand, the zeros expected after the EDID can come only from the driver
  // writing them. Memory that happened to start as zeros would hide a missing clear.
  for (uint16_t Offset = kMailbox5; Offset < 0x2000; ++Offset) B.Display.IgdOpRegion.Bytes[Offset] = 0x5A;
  return B;
}

class OpRegionUpdateTest : public test::NotebookTest {
 protected:
  // Checks a finished update. Mailbox 5 is compared over its full 400h bytes, so boards from
  // OpRegionBoard also prove that its tail was cleared.
  void ExpectPanelFields(const Bytes& PanelEdid, const std::vector<uint16_t>& Levels, uint32_t Clid) {
    EXPECT_EQ(OpRegion32(N(), kTidx), 0u);
    EXPECT_EQ(OpRegion32(N(), kClid), Clid);
    EXPECT_EQ(OpRegion32(N(), kCdck), 0u);
    EXPECT_EQ(OpRegion32(N(), kBclp), 0x800000FFu);
    EXPECT_THAT(Bclm(N()), ElementsAreArray(Levels));
    EXPECT_EQ(OpRegionBytes(N(), kMailbox5, 0x400), Mailbox5With(PanelEdid));
  }
  bool WaitingForPlatformConfiguration() {
    for (const auto& E : N().GetEvents().All()) {
      // The pending event is recognised by its notify function, so this turns false once the
      // driver has closed that event.
      if (E->Notify == OnOpRegionNotify) return true;
    }
    return false;
  }
};

struct LevelsCase {
  size_t Entry;
  int PanelIndex;
  // Points at one of the two tables above, which live as long as the program, so copies of the
  // case stay valid.
  const std::vector<uint16_t>* Levels;
};

class BrightnessLevelsTest : public OpRegionUpdateTest, public ::testing::WithParamInterface<LevelsCase> {};

// Every other byte of the OpRegion is checked unchanged when the boot ends.
TEST_P(BrightnessLevelsTest, OpRegionPresentAtOnceIsFilledInline) {
  const LevelsCase& C = GetParam();
  ASSERT_TRUE(Boot(OpRegionBoard(PanelsOwnEdid(C.Entry))).EntryReturned);
  // Confirms that the chosen entry led to the intended class; otherwise the levels compared next
  // would belong to another case.
  ASSERT_EQ(N().NvsArea()->PanelIndex, C.PanelIndex);
  // The panel sent its own ID, product code and serial in bytes 8 to 13, but mailbox 5 must hold
  // the built-in entry, so the update has to publish the EDID that identification chose.
  ExpectPanelFields(Entry(C.Entry), *C.Levels, 1);
  // The first lookup decides between updating now and waiting, and the update then looks the
  // protocol up for itself. That no event or registration shows up proves nothing was deferred.
  EXPECT_THAT(Calls({"BS.LocateProtocol(IgdOpRegion", "BS.CreateEvent(200h, 10h)", "BS.RegisterProtocolNotify(Zorvik"}),
              ElementsAre("BS.LocateProtocol(IgdOpRegionProtocol) -> EFI_SUCCESS",
                          "BS.LocateProtocol(IgdOpRegionProtocol) -> EFI_SUCCESS"));
}

INSTANTIATE_TEST_SUITE_P(PanelIndex, BrightnessLevelsTest,
                         ::testing::Values(LevelsCase{7, 0, &kBclmRecords01}, LevelsCase{6, 1, &kBclmRecords01},
                                           LevelsCase{5, 2, &kBclmRecord2}));

TEST_F(OpRegionUpdateTest, LidStateComesFromEcSystemStatusBit2) {
  // The first element spells out the pair type, and the braced ones after it take it over. FBh has
  // every bit but bit 2 set and must read as closed, while 04h has that bit alone and must read as
  // open.
  for (const auto& [EcSystemStatus, Clid] : {std::pair<uint8_t, uint32_t>{0xFB, 0}, {0x04, 1}, {0xFF, 1}, {0x00, 0}}) {
    sim::Board B = PanelBoard(PanelsOwnEdid(5));
    B.EcRegisters[0x46] = EcSystemStatus;
    ASSERT_TRUE(Boot(B).EntryReturned);
    // The cast prints a number, as a uint8_t would be streamed as a character.
    EXPECT_EQ(OpRegion32(N(), kClid), Clid) << "EC register 46h = " << int(EcSystemStatus);
  }
}

TEST_F(OpRegionUpdateTest, DeferredUpdateWaitsForThePlatformConfigurationProtocol) {
  sim::Board B = OpRegionBoard(PanelsOwnEdid(5));
  B.Display.IgdOpRegion.Protocol = sim::Presence::Later;
  ASSERT_TRUE(Boot(B).EntryReturned);
  EXPECT_THAT(
      Calls({"BS.LocateProtocol(IgdOpRegion", "BS.CreateEvent(200h, 10h)", "BS.RegisterProtocolNotify(Zorvik"}),
      ElementsAre("BS.LocateProtocol(IgdOpRegionProtocol) -> EFI_NOT_FOUND", "BS.CreateEvent(200h, 10h) -> EFI_SUCCESS",
                  "BS.RegisterProtocolNotify(ZorvikConfigGuid) -> EFI_SUCCESS"));
  EXPECT_TRUE(WaitingForPlatformConfiguration());

  N().GetTrace().Clear();
  N().InstallIgdOpRegion();
  // The OpRegion protocol's arrival alone must not start the update, since the event is registered
  // for the platform configuration protocol.
  EXPECT_FALSE(test::OpRegionWritten(N()));
  N().InstallPlatformConfigProtocol();
  // The event is closed before the lookup, so the attempt is used up whatever the lookup returns.
  // The EC value Ch has bit 2 set, hence lid state 1 below.
  EXPECT_THAT(Calls({"Platform.", "BS.", "EcAccessProtocol."}),
              ElementsAre("Platform.InstallIgdOpRegion", "Platform.InstallPlatformConfigProtocol",
                          "BS.CloseEvent() -> EFI_SUCCESS", "BS.LocateProtocol(IgdOpRegionProtocol) -> EFI_SUCCESS",
                          "EcAccessProtocol.Read(46h) -> Ch"));
  ExpectPanelFields(Entry(5), kBclmRecord2, 1);
  EXPECT_FALSE(WaitingForPlatformConfiguration());

  N().GetTrace().Clear();
  N().InstallPlatformConfigProtocol();
  EXPECT_THAT(Calls({"BS."}), IsEmpty());
}

// A refused close leaves the notification registered; the platform
// configuration protocol installed again finds the update done.
TEST_F(OpRegionUpdateTest, RefusedCloseStillUpdatesOnce) {
  sim::Board B = OpRegionBoard(PanelsOwnEdid(5));
  B.Display.IgdOpRegion.Protocol = sim::Presence::Later;
  ASSERT_TRUE(Boot(B).EntryReturned);
  N().InstallIgdOpRegion();
  // Closes made so far are counted first, so the refusals begin with the notification's own close
  // and last through the second installation.
  N().GetFaults().FailFrom("BS.CloseEvent", N().GetFaults().Calls("BS.CloseEvent") + 1, EFI_DEVICE_ERROR.Value);
  N().InstallPlatformConfigProtocol();
  ExpectPanelFields(Entry(5), kBclmRecord2, 1);

  N().GetTrace().Clear();
  N().InstallPlatformConfigProtocol();
  // The notification still fires and tries its close again, but no lookup or EC read follows, so a
  // second update is held off by something other than the closed event.
  EXPECT_THAT(Calls({"Platform.", "BS.", "EcAccessProtocol."}),
              ElementsAre("Platform.InstallPlatformConfigProtocol", "BS.CloseEvent() -> EFI_DEVICE_ERROR"));
}

TEST_F(OpRegionUpdateTest, OpRegionPublishedOnlyAfterTheOneAttemptStaysUntouched) {
  sim::Board B = OpRegionBoard(PanelsOwnEdid(5));
  B.Display.IgdOpRegion.Protocol = sim::Presence::Later;
  ASSERT_TRUE(Boot(B).EntryReturned);
  N().GetTrace().Clear();
  N().InstallPlatformConfigProtocol();
  N().InstallIgdOpRegion();
  // The failed lookup comes after the close and nothing registers again, so the OpRegion's later
  // arrival causes no boot service call.
  EXPECT_THAT(Calls({"Platform.", "BS.", "EcAccessProtocol."}),
              ElementsAre("Platform.InstallPlatformConfigProtocol", "BS.CloseEvent() -> EFI_SUCCESS",
                          "BS.LocateProtocol(IgdOpRegionProtocol) -> EFI_NOT_FOUND", "Platform.InstallIgdOpRegion"));
  EXPECT_FALSE(test::OpRegionWritten(N()));
  EXPECT_FALSE(WaitingForPlatformConfiguration());
}

// PanelIndex is read back from the NVS area when the deferred update runs;
// a value with no brightness row of its own gets the levels of record 0.
TEST_F(OpRegionUpdateTest, DeferredUpdateTakesPanelIndexAsTheNvsAreaHoldsItThen) {
  // Index 2 shows that the value is read late: the 0 left by the boot would give the other table.
  // 3 is the first index past the last row and FFh the largest a byte can hold.
  for (const auto& [PanelIndex, Levels] : {std::pair<uint8_t, const std::vector<uint16_t>*>{2, &kBclmRecord2},
                                           {3, &kBclmRecords01},
                                           {5, &kBclmRecords01},
                                           {0xFF, &kBclmRecords01}}) {
    sim::Board B = OpRegionBoard(PanelsOwnEdid(7));
    B.Display.IgdOpRegion.Protocol = sim::Presence::Later;
    ASSERT_TRUE(Boot(B).EntryReturned);
    ASSERT_EQ(N().NvsArea()->PanelIndex, 0);
    N().NvsArea()->PanelIndex = PanelIndex;  // the platform's ACPI code rewrote it
    N().InstallIgdOpRegion();
    N().InstallPlatformConfigProtocol();
    EXPECT_THAT(Bclm(N()), ElementsAreArray(*Levels)) << "PanelIndex " << int(PanelIndex);
  }
}

TEST_F(OpRegionUpdateTest, ProtocolWithoutAnOpRegionBehindItIsLeftAlone) {
  sim::Board B = PanelBoard(PanelsOwnEdid(5));
  B.Display.IgdOpRegion.NullPointer = true;
  ASSERT_TRUE(Boot(B).EntryReturned);
  // The EC read comes before both lookups, so it is not the update's, which reads the lid after
  // its lookup. With no read after them, the update stopped at the null pointer.
  EXPECT_THAT(Calls({"BS.LocateProtocol(IgdOpRegion", "EcAccessProtocol.Read(46h)"}),
              ElementsAre("EcAccessProtocol.Read(46h) -> Ch", "BS.LocateProtocol(IgdOpRegionProtocol) -> EFI_SUCCESS",
                          "BS.LocateProtocol(IgdOpRegionProtocol) -> EFI_SUCCESS"));
  EXPECT_FALSE(test::OpRegionWritten(N()));
}

// The statuses, called as identification calls it.
TEST_F(OpRegionUpdateTest, StartReportsTheLookupOrTheRegistration) {
  sim::Board B = sim::DefaultBoard();
  // Without an EDID the boot identifies no panel, which leaves both functions for the test to call
  // directly.
  B.Display.EdidInstances.clear();
  ASSERT_TRUE(Boot(B).EntryReturned);
  EXPECT_EQ(StartOpRegionUpdate(), EFI_SUCCESS);
  EXPECT_EQ(UpdateOpRegion(), EFI_SUCCESS);

  B.Display.IgdOpRegion.Protocol = sim::Presence::Absent;
  ASSERT_TRUE(Boot(B).EntryReturned);
  EXPECT_EQ(UpdateOpRegion(), EFI_NOT_FOUND);
  // A missing protocol is no error here: the lookup's EFI_NOT_FOUND leads to the deferred path,
  // whose registration supplies the status.
  EXPECT_EQ(StartOpRegionUpdate(), EFI_SUCCESS);  // RegisterProtocolNotify's
  const unsigned Registrations = N().GetFaults().Calls("BS.RegisterProtocolNotify");
  // The count includes the registration just made, so the failure hits the next one, made by the
  // call below.
  N().GetFaults().FailAt("BS.RegisterProtocolNotify", Registrations + 1, EFI_OUT_OF_RESOURCES.Value);
  EXPECT_EQ(StartOpRegionUpdate(), EFI_OUT_OF_RESOURCES);
}

}  // namespace
