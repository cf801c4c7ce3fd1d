// The video BIOS model's display-selection function answers what it
// reports and refuses every call a driver has no business making.
#include "sim/video_bios_display_select.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "sim/board.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gives every test the same starting registers: AX 4F14h, the BX and CX it asks for, and 33h in
// each remaining byte. A register the model leaves alone therefore still reads 33333333h, and a
// write to it shows.
EFI_IA32_REGISTER_SET Call(uint16_t Bx, uint16_t Cx) {
  EFI_IA32_REGISTER_SET Regs;
  std::memset(&Regs, 0x33, sizeof(Regs));
  Regs.X.AX = 0x4F14;
  Regs.X.BX = Bx;
  Regs.X.CX = Cx;
  return Regs;
}

class VideoBiosDisplaySelectTest : public ::testing::Test {
 protected:
  // The registers are new for each call, but displays_, state_ and violations_ live as long as the
  // test, so the order of calls within a test matters.
  EFI_IA32_REGISTER_SET Answer(uint16_t Bx, uint16_t Cx = 0x3333) {
    EFI_IA32_REGISTER_SET Regs = Call(Bx, Cx);
    sim::AnswerDisplaySelect(displays_, state_, Regs, violations_);
    return Regs;
  }

  // Three devices, numbered 0 to 2. Only device 1 has a state entry; device 2 has none and is
  // expected to answer 00h.
  sim::VideoBiosDisplays displays_{3, {{1, 0x81}}, 0x00120006};
  sim::DisplaySelectState state_;
  sim::Violations violations_;
};

TEST_F(VideoBiosDisplaySelectTest, AnswersInTheNamedRegistersAndLeavesScratchInTheOthers) {
  const EFI_IA32_REGISTER_SET Count = Answer(0x0095);
  // Only the low half is the answer. The upper half is scratch numbered by call: A001h here, C002h
  // and C003h in ECX for the second and third calls.
  EXPECT_EQ(Count.E.EAX, 0xA001004Fu);
  EXPECT_EQ(Count.E.EBX, 0xB0010095u);
  EXPECT_EQ(Count.E.ECX, 0xC0013303u);  // CL: the count, CH as it went in
  EXPECT_EQ(Count.E.EDX, 0xD0D00001u);
  EXPECT_EQ(Count.E.ESI, 0x5E5E0001u);
  EXPECT_EQ(Count.E.EDI, 0x33333333u);
  EXPECT_EQ(Count.E.EBP, 0x33333333u);
  EXPECT_EQ(Count.X.ES, 0x3333);

  EXPECT_EQ(Answer(0x0295, 1).E.ECX, 0xC0028101u);  // CH: the device's state
  EXPECT_EQ(Answer(0x0295, 2).E.ECX, 0xC0030002u);
  EXPECT_EQ(Answer(0x0795).E.EDI, 0x00120006u);
  EXPECT_FALSE(state_.Prepared);
  Answer(0x0695);
  EXPECT_TRUE(state_.Prepared);
  EXPECT_EQ(Answer(0x0495, 2).X.AX, 0x004F);

  EXPECT_EQ(state_.Selected, 2);
  // One 0095h, two 0295h, and one each of 0795h, 0695h and 0495h.
  EXPECT_EQ(state_.Answered, 6u);
  EXPECT_THAT(violations_.List(), IsEmpty());
}

TEST_F(VideoBiosDisplaySelectTest, RefusesCallsOutsideTheFunctionAndTheDevicesItReported) {
  EXPECT_EQ(Answer(0x0096).X.AX, 0x014F);
  EXPECT_EQ(Answer(0x0195).X.AX, 0x014F);
  EXPECT_EQ(Answer(0x0295, 3).X.AX, 0x014F);
  EXPECT_EQ(Answer(0x0495, 1).X.AX, 0x014F);  // not prepared
  Answer(0x0695);
  // This refusal must not use up the preparation, since the selection of device 1 after it has to
  // succeed.
  EXPECT_EQ(Answer(0x0495, 3).X.AX, 0x014F);
  Answer(0x0495, 1);
  const EFI_IA32_REGISTER_SET Second = Answer(0x0495, 2);

  // A refused call changes nothing but AX.
  EFI_IA32_REGISTER_SET Expected = Call(0x0495, 2);
  Expected.X.AX = 0x014F;
  EXPECT_EQ(0, std::memcmp(&Second, &Expected, sizeof(Expected)));
  EXPECT_EQ(state_.Selected, 1);
  // One entry for each refusal, in call order; the 0695h call and the first selection add none.
  EXPECT_THAT(violations_.List(),
              ElementsAre("VideoBios.DisplaySelect(BX 96h, CX 3333h): BL is not 95h",
                          "VideoBios.DisplaySelect(BX 195h, CX 3333h): sub-function not modeled",
                          "VideoBios.DisplaySelect(BX 295h, CX 3h): device beyond the device count",
                          "VideoBios.DisplaySelect(BX 495h, CX 1h): selection without 0695h before it",
                          "VideoBios.DisplaySelect(BX 495h, CX 3h): device beyond the device count",
                          "VideoBios.DisplaySelect(BX 495h, CX 2h): a second selection"));
}

TEST(VideoBiosBoardFile, DisplaySelectKeysGiveWhatTheVideoBiosReports) {
  sim::Board B;
  std::string Error;
  ASSERT_TRUE(sim::ParseBoard(R"({ "legacy_bios": { "display_select": {
                                   "device_count": 255, "device_states": { "0": "0x01", "254": "0xFE" },
                                   "selectable_mask": "0xFFFF0000" } } })",
                              &B, &Error))
      << Error;

  // The text has no key for presence, yet Present must come out true.
  EXPECT_TRUE(B.LegacyBios.Present);
  EXPECT_EQ(B.LegacyBios.Displays.DeviceCount, 255);
  EXPECT_THAT(B.LegacyBios.Displays.DeviceState, ElementsAre(std::pair<const uint16_t, uint8_t>{0, 0x01},
                                                             std::pair<const uint16_t, uint8_t>{254, 0xFE}));
  EXPECT_EQ(B.LegacyBios.Displays.SelectableMask, 0xFFFF0000u);
  // 255 is the largest count accepted, which makes 254 the last device number; 256 must fail the
  // parse.
  EXPECT_FALSE(sim::ParseBoard(R"({ "legacy_bios": { "display_select": { "device_count": 256 } } })", &B, &Error));
}

}  // namespace
