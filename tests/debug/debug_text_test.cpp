// The texts the debug lines give for statuses, GUIDs, boot-script widths and
// elements, and device paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/debug_text.h"
#include "s3/boot_script_format.h"
#include "sim/display_board.h"

namespace {

// Adds no terminator of its own: the last node passed must be an end-entire node, because
// DebugDevicePath gets a pointer without a length.
std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& Nodes) {
  std::vector<uint8_t> Path;
  for (const std::vector<uint8_t>& Node : Nodes) Path.insert(Path.end(), Node.begin(), Node.end());
  return Path;
}

std::string PathText(const std::vector<uint8_t>& Path) {
  // The text is copied into the std::string while the temporary that DebugDevicePath returns still
  // exists.
  return DebugDevicePath(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Path.data())).Text;
}

TEST(DebugText, StatusesByNameAndOthersByValue) {
  EXPECT_STREQ(DebugStatus(EFI_SUCCESS).Text, "EFI_SUCCESS");
  EXPECT_STREQ(DebugStatus(EFI_NOT_FOUND).Text, "EFI_NOT_FOUND");
  EXPECT_STREQ(DebugStatus(EFI_SECURITY_VIOLATION).Text, "EFI_SECURITY_VIOLATION");
  // The unanswered lock-box status and a warning code have no name here.
  EXPECT_STREQ(DebugStatus(EFI_STATUS{0xFFFFFFFFFFFFFFFFull}).Text, "FFFFFFFFFFFFFFFFh");
  EXPECT_STREQ(DebugStatus(EFI_STATUS{4}).Text, "4h");
}

// Every field in full, Data4 split after its second byte.
TEST(DebugText, GuidsInFull) {
  // Several fields start with zeros, so a conversion that dropped its padding would show: 0x00F5
  // must give four digits and 0x04 two.
  const EFI_GUID Guid = {0x0000B965, 0x00F5, 0x4311, {0x04, 0xB8, 0x0F, 0x12, 0x46, 0x44, 0x94, 0x00}};
  EXPECT_STREQ(DebugGuid(Guid).Text, "0000B965-00F5-4311-04B8-0F1246449400");
}

TEST(DebugText, WidthsByNameAndElementsWithTheirDigits) {
  EXPECT_STREQ(DebugWidth(EfiBootScriptWidthUint16).Text, "EfiBootScriptWidthUint16");
  EXPECT_STREQ(DebugWidth(5).Text, "EfiBootScriptWidthFifoUint16");
  EXPECT_STREQ(DebugWidth(11).Text, "EfiBootScriptWidthFillUint64");
  // 11 is the last width with a name; 12 is the first past them and is given as a hexadecimal
  // number.
  EXPECT_STREQ(DebugWidth(12).Text, "width Ch");
  // Elements are little-endian and keep two digits for each byte: the first two bytes, 06 00, give
  // 0006h, and the first four give 12340006h.
  const uint8_t Bytes[] = {0x06, 0x00, 0x34, 0x12, 0xF7, 0xFF, 0xFF, 0x0F};
  EXPECT_STREQ(DebugElement(Bytes, 1).Text, "06h");
  EXPECT_STREQ(DebugElement(Bytes, 2).Text, "0006h");
  EXPECT_STREQ(DebugElement(Bytes, 4).Text, "12340006h");
  EXPECT_STREQ(DebugElement(Bytes, 8).Text, "0FFFFFF712340006h");
}

// Name becomes part of the test's name, so it must be unique and hold letters and digits only.
struct PathCase {
  const char* Name;
  std::vector<uint8_t> Path;
  std::string Text;
};

class DevicePathTextTest : public testing::TestWithParam<PathCase> {};

TEST_P(DevicePathTextTest, IsTheStandardTextForm) { EXPECT_EQ(PathText(GetParam().Path), GetParam().Text); }

// In OtherAcpiDevice the identifier bytes D0 41 01 05 read as 050141D0h: the low half 41D0h is
// "PNP", the high half is 0501. A node with no form of its own shows type, subtype and data bytes,
// here 3, B and AB01. An end-instance node turns into a comma. The longest path would need 12 + 10
// * 13 = 142 characters; it is cut to 108 and closed with three dots, 111 in all.
INSTANTIATE_TEST_SUITE_P(
    Paths, DevicePathTextTest,
    testing::Values(
        PathCase{"PanelOutput", sim::IntegratedGpuOutputPath(0x80010160),
                 "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)"},
        PathCase{"TwoAddresses",
                 Joined({sim::PciRootNode(1), sim::PciNode(1, 0), sim::PciNode(0, 1),
                         sim::AcpiAdrNode({0x80010100, 0x80010400}), sim::EndEntireNode()}),
                 "PciRoot(0x1)/Pci(0x1,0x0)/Pci(0x0,0x1)/AcpiAdr(0x80010100,0x80010400)"},
        PathCase{"OtherAcpiDevice",
                 Joined({{0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x01, 0x05, 0x02, 0x00, 0x00, 0x00},
                         sim::EndEntireNode()}),
                 "Acpi(PNP0501,0x2)"},
        PathCase{"NodeWithoutAForm",
                 Joined({sim::PciRootNode(), {0x03, 0x0B, 0x06, 0x00, 0xAB, 0x01}, sim::EndEntireNode()}),
                 "PciRoot(0x0)/Path(3,B,AB01)"},
        PathCase{"Instances",
                 Joined({sim::PciRootNode(), sim::PciNode(2, 0), sim::EndInstanceNode(), sim::PciRootNode(),
                         sim::PciNode(1, 0), sim::EndEntireNode()}),
                 "PciRoot(0x0)/Pci(0x2,0x0),PciRoot(0x0)/Pci(0x1,0x0)"},
        PathCase{"LongerThanTheText",
                 Joined({sim::PciRootNode(), sim::PciNode(1, 0), sim::PciNode(1, 0), sim::PciNode(1, 0),
                         sim::PciNode(1, 0), sim::PciNode(1, 0), sim::PciNode(1, 0), sim::PciNode(1, 0),
                         sim::PciNode(1, 0), sim::PciNode(1, 0), sim::PciNode(1, 0), sim::EndEntireNode()}),
                 "PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x1,0x0)/Pci(0x1,0x0)/Pci(0x1,0x0)/Pci(0x1,0x0)/Pci(0x1,0x0)/"
                 "Pci(0x1,0x0)/Pci(..."}),
    [](const testing::TestParamInfo<PathCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
