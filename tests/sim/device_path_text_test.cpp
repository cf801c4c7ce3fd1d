// The simulated firmware's device path text conversion: exactly the node
// kinds of the console paths, laid out as the UEFI standard lays them, and
// nothing else.
#include "sim/device_path_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/device_path_bytes.h"

namespace {

using test::Bytes;
using test::Join;

// Converts device path text to binary nodes and back, comparing whole byte strings and whole
// texts. One function takes a single path and yields nothing for text it does not accept in full;
// another splits a list into instances. Printing also copes with damaged paths, noting where the
// nodes stop making sense.
TEST(DevicePathTextTest, ConsolePathTextsConvertToTheStandardNodes) {
  // Two spellings may share one result: Acpi(PNP0A03,0) and PciRoot(0x0) give the same node.
  // Numbers may be decimal or hex. Pci(31,7) is stored function first, 07h then 1Fh, and PNP0C09
  // becomes 0C0941D0h in little-endian order.
  const struct {
    const char* Text;
    Bytes Path;
  } kCases[] = {
      {"Acpi(PNP0A03,0)/Pci(0x2,0x0)", test::kIgdPath},
      {"PciRoot(0x0)/Pci(0x2,0x0)", test::kIgdPath},
      {"Acpi(PNP0A03,0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)", test::kIgdPanelPath},
      {"PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)", test::kPegPath},
      {"PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)/AcpiAdr(0x80010100)", test::kPegPanelPath},
      {"PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)/Pci(0x0,0x0)/AcpiAdr(0x80010100)", test::kPegPanelBridgedPath},
      {"Pci(31,7)", Join({{0x01, 0x01, 0x06, 0x00, 0x07, 0x1F}, test::kEndEntire})},
      {"Acpi(PNP0C09,0x12)", Join({{0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x09, 0x0C, 0x12, 0, 0, 0}, test::kEndEntire})},
  };
  for (const auto& C : kCases) {
    const auto Path = sim::DevicePathFromText(C.Text);
    // Must stop the test, as the next line dereferences Path.
    ASSERT_TRUE(Path.has_value()) << C.Text;
    EXPECT_EQ(*Path, C.Path) << C.Text;
  }
}

TEST(DevicePathTextTest, AnythingElseDoesNotConvert) {
  // Several texts are one step past a limit: device 20h exceeds 1Fh, function 8 exceeds 7, and
  // 100000000h needs 33 bits. The last is a valid list but not a single path.
  for (const char* Text :
       {"", "Pci(0x2,0x0) ", " Pci(0x2,0x0)", "Pci(0x20,0x0)", "Pci(0x2,0x8)", "Pci(0x2)", "Pci(0x2,0x0,0x1)",
        "Pci(,0x0)", "Pci(0xG,0x0)", "pci(0x2,0x0)", "Usb(0x1,0x0)", "Acpi(PNP0A0G,0)", "Acpi(ABC0A03,0)",
        "Acpi(PNP0A03)", "PciRoot(0x0)//Pci(0x2,0x0)", "PciRoot(0x0)/", "AcpiAdr(0x100000000)",
        "AcpiAdr(0x80010100,0x80010200)", "Pci((0x2),0x0)", "Pci(0x2,0x0", "Pci(0x2,0x0)x",
        "PciRoot(0x0),Pci(0x2,0x0)"}) {
    // The quotes make leading and trailing blanks visible.
    EXPECT_FALSE(sim::DevicePathFromText(Text).has_value()) << '"' << Text << '"';
  }
}

TEST(DevicePathTextTest, InstancesAreSeparatedByCommas) {
  // Commas inside parentheses separate arguments; only the one between nodes starts a new
  // instance.
  EXPECT_EQ(sim::MultiInstanceDevicePathFromText("Acpi(PNP0A03,0)/Pci(0x2,0x0),PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)"),
            test::Instances({test::kIgdPath, test::kPegPath}));
}

TEST(DevicePathTextTest, PrintsPathsAsTheStandardDoes) {
  EXPECT_EQ(sim::DevicePathToText(test::Instances({test::kIgdPanelPath, test::kPegPath})),
            "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010160),PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)");
  // A node without a text form of its own prints type and subtype in decimal and its data in hex.
  EXPECT_EQ(sim::DevicePathToText(Join({{0x03, 0x0B, 0x05, 0x00, 0xAB}, test::kEndEntire})), "Path(3,11,AB)");
  EXPECT_EQ(sim::DevicePathToText(test::PciNode(2, 0)), "Pci(0x2,0x0)(no end node within 6 bytes)");
  // A length of 2 is shorter than the 4-byte node header, so printing stops at that node's offset.
  EXPECT_EQ(sim::DevicePathToText(Join({test::PciNode(2, 0), {0x01, 0x01, 0x02, 0x00}})),
            "Pci(0x2,0x0)(broken node at byte 6)");
}

}  // namespace
