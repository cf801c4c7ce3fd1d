// The legacy video BIOS display selection: which device the boot display
// setting, the lid, the board display flag and the video BIOS's own answers
// lead to, the calls made on the way, and the registers each call gets.
#include "display/legacy_display.h"

#include <cstdio>
#include <optional>

#include "core/memory.h"
#include "display/display_state.h"
#include "hw/board_profile.h"
#include "sim/driver_state.h"
#include "sim/pch_gpio.h"
#include "sim/legacy_bios.h"
#include "tests/notebook_fixture.h"

namespace {

using ::testing::ElementsAreArray;
using sim::Board;

constexpr uint8_t kLidOpen = 0x10;

struct VideoBiosSetup {
  uint8_t StatusByte;  // CMOS 72h: display setting in bits 0-3, lid in bit 4
  bool BoardFlag;
  sim::VideoBiosDisplays Displays;
};

// "0095h", "0295h 1": the sub-function of a call, and the device it passes.
std::string SubFunction(const EFI_IA32_REGISTER_SET& In) {
  char Text[24];
  if (In.H.BH == 0x02 || In.H.BH == 0x04) {
    std::snprintf(Text, sizeof(Text), "%04Xh %u", In.X.BX, In.X.CX);
  } else {
    std::snprintf(Text, sizeof(Text), "%04Xh", In.X.BX);
  }
  return Text;
}

// Every byte of a register set, by register, for comparisons that show
// which register differs.
std::string Dump(const EFI_IA32_REGISTER_SET& R) {
  char Text[200];
  std::snprintf(Text, sizeof(Text),
                "EAX %08X EBX %08X ECX %08X EDX %08X ESI %08X EDI %08X EFLAGS %08X ES %04X CS %04X SS %04X DS %04X "
                "FS %04X GS %04X EBP %08X ESP %08X",
                uint32_t{R.E.EAX}, uint32_t{R.E.EBX}, uint32_t{R.E.ECX}, uint32_t{R.E.EDX}, uint32_t{R.E.ESI},
                uint32_t{R.E.EDI}, uint32_t{R.E.EFlags}, uint16_t{R.E.ES}, uint16_t{R.E.CS}, uint16_t{R.E.SS},
                uint16_t{R.E.DS}, uint16_t{R.E.FS}, uint16_t{R.E.GS}, uint32_t{R.E.EBP}, uint32_t{R.E.ESP});
  return Text;
}

class LegacyDisplayTest : public test::NotebookTest {
 protected:
  // Boots nothing: sets up the notebook and the video BIOS, then runs the
  // selection as the panel EDID handling does, with the Legacy BIOS located.
  void Select(const VideoBiosSetup& S) {
    Board B = sim::DefaultBoard();
    sim::SetLpcDeviceId(B, 0xA143);
    B.GpioSeries = 1;
    constexpr UINT8 kBoardId = 3;
    sim::SetBoardIdStraps(B, kBoardId);
    // Gate pad low; display straps all high (flag clear) or all low (set).
    const BoardGpioInputRow* Rows = board::kBoardGpioInputTable.Rows;
    sim::SetGpioInput(B, Rows[13].ForBoard[kBoardId].Pad, false);
    for (int Row = 1; Row <= 4; ++Row) sim::SetGpioInput(B, Rows[Row].ForBoard[kBoardId].Pad, !S.BoardFlag);
    B.Cmos[0x72] = S.StatusByte;
    B.LegacyBios.Present = true;
    B.LegacyBios.Displays = S.Displays;
    Create(B);

    sim::ResetDriverState();
    gDisplay.LegacyBiosInterface = N().Display().Bios().Protocol();
    // Whatever the registers held before, the selection starts from zero.
    FillBytes(&gDisplay.DisplaySelectRegisters, 0xA5, sizeof(EFI_IA32_REGISTER_SET));
    SelectLegacyDisplay();
  }

  const std::vector<sim::Int86Call>& Int86Calls() { return N().Display().Bios().Calls(); }
  std::optional<uint16_t> Selected() { return N().Display().Bios().DisplaySelect().Selected; }
  std::vector<std::string> SubFunctions() {
    std::vector<std::string> Out;
    for (const auto& Call : Int86Calls()) Out.push_back(SubFunction(Call.Before));
    return Out;
  }
};

struct SelectionCase {
  const char* Name;
  uint8_t StatusByte;
  bool BoardFlag;
  uint8_t DeviceCount;
  std::map<uint16_t, uint8_t> DeviceStates;  // CH of 0295h; bit 0: selectable
  uint32_t SelectableMask;                   // EDI of 0795h
  std::vector<std::string> Calls;
  std::optional<uint16_t> Selected;
};

const std::map<uint16_t, uint8_t> kFirstThree = {{0, 1}, {1, 1}, {2, 1}};

TEST_F(LegacyDisplayTest, SettingLidAndBoardFlagChooseTheDevice) {
  const SelectionCase Cases[] = {
      {"setting 0, lid open, device 0 selectable", kLidOpen | 0, false, 3, kFirstThree, 0,
       {"0095h", "0295h 0", "0695h", "0495h 0"}, 0},
      {"setting 0, lid open, device 0 not selectable", kLidOpen | 0, false, 3, {{1, 1}, {2, 1}}, 0x6,
       {"0095h", "0295h 0", "0295h 1", "0295h 2"}, std::nullopt},
      {"setting 0, lid closed: the first masked device from 1 on", 0, false, 4, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 0xD,
       {"0095h", "0295h 0", "0295h 1", "0295h 2", "0295h 3", "0795h", "0695h", "0495h 2"}, 2},
      {"setting 1, flag clear, devices 1 and 2 selectable", 1, false, 3, {{1, 1}, {2, 1}}, 0,
       {"0095h", "0295h 0", "0295h 1", "0695h", "0495h 1"}, 1},
      {"setting 1, flag set: device 1 passed over for 2", 1, true, 3, {{1, 1}, {2, 1}}, 0,
       {"0095h", "0295h 0", "0295h 1", "0295h 2", "0695h", "0495h 2"}, 2},
      {"setting 1, flag set, device 2 not selectable, lid open", kLidOpen | 1, true, 3, {{0, 1}, {1, 1}}, 0x3,
       {"0095h", "0295h 0", "0295h 1", "0295h 2"}, std::nullopt},
      {"setting 3, flag set", kLidOpen | 3, true, 3, kFirstThree, 0, {"0095h", "0295h 0", "0295h 1", "0695h", "0495h 1"},
       1},
      {"setting 3, flag clear, lid closed", 3, false, 3, kFirstThree, 0x6,
       {"0095h", "0295h 0", "0295h 1", "0295h 2", "0795h", "0695h", "0495h 1"}, 1},
      {"setting 3, flag clear, lid open", kLidOpen | 3, false, 3, kFirstThree, 0x6,
       {"0095h", "0295h 0", "0295h 1", "0295h 2"}, std::nullopt},
      {"setting 2, lid closed", 2, true, 3, kFirstThree, 0x4,
       {"0095h", "0295h 0", "0295h 1", "0295h 2", "0795h", "0695h", "0495h 2"}, 2},
      {"setting 9 is not setting 1", kLidOpen | 9, false, 3, kFirstThree, 0x6,
       {"0095h", "0295h 0", "0295h 1", "0295h 2"}, std::nullopt},
      {"setting 15 with the platform flag, lid open", 0x20 | kLidOpen | 0x0F, true, 3, kFirstThree, 0x6,
       {"0095h", "0295h 0", "0295h 1", "0295h 2"}, std::nullopt},
      {"setting 4, lid closed, the mask holds device 0 only", 4, false, 3, kFirstThree, 0x1,
       {"0095h", "0295h 0", "0295h 1", "0295h 2", "0795h"}, std::nullopt},
      {"a masked device at the device count is not taken", 4, false, 3, kFirstThree, 0x8,
       {"0095h", "0295h 0", "0295h 1", "0295h 2", "0795h"}, std::nullopt},
      {"one device, lid closed", 0, false, 1, {{0, 1}}, 0x1, {"0095h", "0295h 0", "0795h"}, std::nullopt},
      {"no devices, lid closed", 0, false, 0, {}, 0xFFFF, {"0095h", "0795h"}, std::nullopt},
      {"no devices, lid open", kLidOpen, false, 0, {}, 0xFFFF, {"0095h"}, std::nullopt},
      {"devices from 3 on are never asked for", kLidOpen | 1, true, 5, {{3, 1}, {4, 1}}, 0x18,
       {"0095h", "0295h 0", "0295h 1", "0295h 2", "0295h 3", "0295h 4"}, std::nullopt},
      {"only bit 0 of the device state counts", 1, false, 3, {{0, 0xFF}, {1, 0xFE}, {2, 0x01}}, 0,
       {"0095h", "0295h 0", "0295h 1", "0295h 2", "0695h", "0495h 2"}, 2},
  };
  for (const SelectionCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Select({C.StatusByte, C.BoardFlag, {C.DeviceCount, C.DeviceStates, C.SelectableMask}});

    EXPECT_THAT(SubFunctions(), ElementsAreArray(C.Calls));
    EXPECT_EQ(Selected(), C.Selected);
    Finish();
  }
}

// Device counts and masks no video BIOS should report: the choice stays
// within the 16 devices DI can name, and every reported device is asked about.
TEST_F(LegacyDisplayTest, OddVideoBiosAnswersLeadToTheirOutcomeWithoutHarm) {
  const struct {
    const char* Name;
    uint8_t StatusByte;
    uint8_t DeviceCount;
    std::map<uint16_t, uint8_t> DeviceStates;
    uint32_t SelectableMask;
    std::optional<uint16_t> Selected;
  } Cases[] = {
      {"255 devices, none selectable, mask only above DI", 0, 255, {}, 0xFFFF0000, std::nullopt},
      {"255 devices, none selectable, device 15 masked", 0, 255, {}, 0x00018000, 15},
      {"20 devices, mask only above DI", 0, 20, {}, 0x000F0000, std::nullopt},
      {"255 devices, all selectable, lid open", kLidOpen, 255, {}, 0xFFFFFFFF, std::nullopt},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Select({C.StatusByte, false, {C.DeviceCount, C.DeviceStates, C.SelectableMask}});

    std::vector<std::string> Expected = {"0095h"};
    for (unsigned Device = 0; Device < C.DeviceCount; ++Device) Expected.push_back("0295h " + std::to_string(Device));
    if ((C.StatusByte & kLidOpen) == 0) Expected.push_back("0795h");
    if (C.Selected) {
      Expected.push_back("0695h");
      Expected.push_back("0495h " + std::to_string(*C.Selected));
    }
    EXPECT_THAT(SubFunctions(), ElementsAreArray(Expected));
    EXPECT_EQ(Selected(), C.Selected);
    Finish();
  }
}

// Each call sets AX, BX and, where it passes a device, CX, as 16-bit values;
// all else is what the video BIOS returned from the call before.
TEST_F(LegacyDisplayTest, RegistersAreZeroedOnceAndCarriedFromCallToCall) {
  Select({0, false, {3, {{0, 1}, {1, 0}, {2, 1}}, 0x00000004}});
  ASSERT_THAT(SubFunctions(),
              ElementsAreArray({"0095h", "0295h 0", "0295h 1", "0295h 2", "0795h", "0695h", "0495h 2"}));

  const std::vector<sim::Int86Call>& Made = Int86Calls();
  EFI_IA32_REGISTER_SET Expected{};
  Expected.X.AX = 0x4F14;
  Expected.X.BX = 0x0095;
  EXPECT_EQ(Dump(Made[0].Before), Dump(Expected));
  for (size_t i = 1; i < Made.size(); ++i) {
    SCOPED_TRACE(SubFunction(Made[i].Before));
    EXPECT_EQ(Made[i].Interrupt, 0x10);
    Expected = Made[i - 1].After;
    Expected.X.AX = 0x4F14;
    Expected.X.BX = Made[i].Before.X.BX;
    if (Made[i].Before.H.BH == 0x02 || Made[i].Before.H.BH == 0x04) Expected.X.CX = Made[i].Before.X.CX;
    EXPECT_EQ(Dump(Made[i].Before), Dump(Expected));
  }

  // Two of them written out: 0795h gets the last device query's CX with the
  // state the video BIOS put in CH; 0495h gets the mask 0795h left in EDI.
  EXPECT_EQ(Dump(Made[4].Before), "EAX A0044F14 EBX B0040795 ECX C0040102 EDX D0D00004 ESI 5E5E0004 EDI 00000000 "
                                   "EFLAGS 00000000 ES 0000 CS 0000 SS 0000 DS 0000 FS 0000 GS 0000 EBP 00000000 "
                                   "ESP 00000000");
  EXPECT_EQ(Dump(Made[6].Before), "EAX A0064F14 EBX B0060495 ECX C0060002 EDX D0D00006 ESI 5E5E0006 EDI 00000004 "
                                   "EFLAGS 00000000 ES 0000 CS 0000 SS 0000 DS 0000 FS 0000 GS 0000 EBP 00000000 "
                                   "ESP 00000000");
}

TEST_F(LegacyDisplayTest, PadsAreReadFirstThenTheStatusByteThenTheVideoBios) {
  Select({kLidOpen | 0, true, {1, {{0, 1}}, 0}});

  const auto Order = Calls({"MMIO.", "IO.", "LegacyBios."});
  std::vector<std::string> Kinds;
  for (const auto& Entry : Order) {
    const std::string Kind = Entry.substr(0, Entry.find('.'));
    if (Kinds.empty() || Kinds.back() != Kind) Kinds.push_back(Kind);
  }
  EXPECT_THAT(Kinds, ElementsAreArray({"MMIO", "IO", "LegacyBios"}));
  EXPECT_THAT(Calls({"IO."}), ElementsAreArray({"IO.Out8(70h, 72h)", "IO.In8(71h) -> 10h"}));
  EXPECT_THAT(
      Calls({"LegacyBios."}),
      ElementsAreArray(
          {"LegacyBios.Int86(10h, AX 4F14h, BX 95h, CX 0h, DX 0h, ES 0h, DI 0h) -> 0h, AX 4Fh",
           "LegacyBios.Int86(10h, AX 4F14h, BX 295h, CX 0h, DX 1h, ES 0h, DI 0h) -> 0h, AX 4Fh",
           "LegacyBios.Int86(10h, AX 4F14h, BX 695h, CX 100h, DX 2h, ES 0h, DI 0h) -> 0h, AX 4Fh",
           "LegacyBios.Int86(10h, AX 4F14h, BX 495h, CX 0h, DX 3h, ES 0h, DI 0h) -> 0h, AX 4Fh"}));
}

}  // namespace
