// The board file's graphics keys, read into exactly the bytes the simulated
// graphics drivers then publish.
#include <gtest/gtest.h>

#include "display/builtin_edid_table.h"
#include "sim/board.h"

namespace {

using Bytes = std::vector<uint8_t>;

sim::Board Parse(const std::string& Json) {
  sim::Board B;
  std::string Error;
  EXPECT_TRUE(sim::ParseBoard(Json, &B, &Error)) << Error;
  return B;
}

TEST(DisplayBoard, DevicePathsAndEdidsBecomeTheseBytes) {
  // The delimiter J is needed because the text path holds a closing parenthesis followed by a
  // quote, which would end a plain raw string.
  const sim::Board B = Parse(R"J({
    "edid_instances": [
      { "device_path": [ { "pci_root": 1 }, { "pci": "2.0" }, { "adr": ["0x80010400", "0x80010200"] },
                         { "end_instance": true }, { "raw": "01 01 06 00 00 1C" } ],
        "edid": { "builtin": 3, "bytes": { "8": "0x834C", "101": "0x1E" } } },
      { "device_path": "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)", "end_node": false,
        "edid": { "builtin": 3, "bytes": { "101": "0x1E" }, "keep_checksum": true }, "at_start": false },
      { "device_path": [ { "raw": "7F 01 04 00" } ], "end_node": false, "edid": "00FF 01", "size_of_edid": 200 },
      { "edid": null }
    ] })J");
  ASSERT_EQ(B.Display.EdidInstances.size(), 4u);
  const auto& I = B.Display.EdidInstances;

  // Multi-byte values are little-endian and lengths follow the content: two "adr" values make the
  // node 0Ch long (4 + 2 * 4), and 80010400h is stored as 00 04 01 80. In "2.0" the device comes
  // first, in the node the function does (00 02). Raw bytes go in as given, and the end node is
  // added without being asked for.
  EXPECT_EQ(*I[0].DevicePath,
            (Bytes{0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x06,
                   0x00, 0x00, 0x02, 0x02, 0x03, 0x0C, 0x00, 0x00, 0x04, 0x01, 0x80, 0x00, 0x02, 0x01, 0x80,
                   0x7F, 0x01, 0x04, 0x00, 0x01, 0x01, 0x06, 0x00, 0x00, 0x1C, 0x7F, 0xFF, 0x04, 0x00}));
  Bytes Edid(kBuiltInEdidTable[3].Bytes, kBuiltInEdidTable[3].Bytes + 128);
  // The number of hex digits sets how many bytes are replaced: 0x834C puts 4Ch at 8 and 83h at 9,
  // 0x1E changes byte 101 alone.
  Edid[8] = 0x4C, Edid[9] = 0x83, Edid[101] = 0x1E;
  // The 128 bytes of an EDID block sum to 0 modulo 256, so the last one has to fall by as much as
  // the others rise.
  const uint8_t Entry3Checksum = Edid[127];
  // 4Ch + 83h + 1Eh replace 6Ah + 56h + 19h: the sum grew by 14h.
  Edid[127] = static_cast<uint8_t>(Entry3Checksum - 0x14);
  EXPECT_EQ(*I[0].Edid, Edid);
  EXPECT_FALSE(I[0].SizeOfEdid.has_value());
  EXPECT_TRUE(I[0].AtStart);

  // Text form: one instance and its end node, whatever "end_node" says.
  EXPECT_EQ(*I[1].DevicePath,
            (Bytes{0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x06,
                   0x00, 0x00, 0x02, 0x02, 0x03, 0x08, 0x00, 0x60, 0x01, 0x01, 0x80, 0x7F, 0xFF, 0x04, 0x00}));
  // keep_checksum leaves the table's byte although byte 101 went from 19h to 1Eh, so this block's
  // sum is off by 5.
  EXPECT_EQ((*I[1].Edid)[127], Entry3Checksum);
  EXPECT_FALSE(I[1].AtStart);

  EXPECT_EQ(*I[2].DevicePath, (Bytes{0x7F, 0x01, 0x04, 0x00}));
  EXPECT_EQ(*I[2].Edid, (Bytes{0x00, 0xFF, 0x01}));
  // The declared size is independent of the three bytes there are.
  EXPECT_EQ(I[2].SizeOfEdid, 200u);

  EXPECT_FALSE(I[3].DevicePath.has_value());
  EXPECT_FALSE(I[3].Edid.has_value());
}

TEST(DisplayBoard, OpRegionLegacyBiosAndLaterEvents) {
  const sim::Board B = Parse(R"J({
    "edid_instances": [ { "edid": null }, { "edid": null, "at_start": false } ],
    "igd_opregion": { "protocol": "later", "null_pointer": true, "bytes": { "0x1C00": "0x00000007" } },
    "platform_config_protocol": "later",
    "later": ["platform_config_protocol", "edid_instance 1", "igd_opregion"],
    "panel_platform": { "panel_hook_result": "0x01" },
    "legacy_bios": { "present": true, "ddc_status": "0x014F", "ddc_edid": "00 FF",
                     "ddc_writes_on_failure": true } })J");
  EXPECT_EQ(B.Display.IgdOpRegion.Protocol, sim::Presence::Later);
  EXPECT_TRUE(B.Display.IgdOpRegion.NullPointer);
  // Eight hex digits are four bytes, low one first, and the zeros count as overrides too.
  EXPECT_EQ(B.Display.IgdOpRegion.Bytes,
            (std::map<uint16_t, uint8_t>{{0x1C00, 7}, {0x1C01, 0}, {0x1C02, 0}, {0x1C03, 0}}));
  EXPECT_EQ(B.Display.PlatformConfigProtocol, sim::Presence::Later);
  ASSERT_EQ(B.Display.Later.size(), 3u);
  EXPECT_EQ(B.Display.Later[0].What, sim::LaterEvent::kPlatformConfigProtocol);
  EXPECT_EQ(B.Display.Later[1].What, sim::LaterEvent::kEdidInstance);
  // The number after the name is an index from 0, so this is the second instance.
  EXPECT_EQ(B.Display.Later[1].Index, 1u);
  EXPECT_EQ(B.Display.Later[2].What, sim::LaterEvent::kIgdOpRegion);
  EXPECT_EQ(B.PanelHookResult, 1);
  EXPECT_TRUE(B.LegacyBios.Present);
  EXPECT_EQ(B.LegacyBios.DdcStatus, 0x014F);
  EXPECT_EQ(B.LegacyBios.DdcEdid, (Bytes{0x00, 0xFF}));
  EXPECT_TRUE(B.LegacyBios.DdcWritesOnFailure);
}

TEST(DisplayBoard, MistakesAreRefusedWithAReason) {
  // Among the refusals are values that start in range and run out of it: two bytes at 127 would
  // need byte 128 of a 128-byte block, and two at 1FFFh would reach 2000h. With one instance in
  // the list, index 1 names none.
  for (const char* Json : {
           R"J({ "edid_instances": [ { "device_path": "Pci(0x2,0x0)/Bogus(1)", "edid": null } ] })J",
           R"J({ "edid_instances": [ { "device_path": [ { "pci": "40.0" } ], "edid": null } ] })J",
           R"J({ "edid_instances": [ { "device_path": [ { "usb": 1 } ], "edid": null } ] })J",
           R"J({ "edid_instances": [ { "edid": "0F F" } ] })J",
           R"J({ "edid_instances": [ { "edid": { "builtin": 11 } } ] })J",
           R"J({ "edid_instances": [ { "edid": { "builtin": 1, "bytes": { "127": "0x1234" } } } ] })J",
           R"J({ "edid_instances": [ { "device_path": [] } ] })J",
           R"J({ "igd_opregion": { "protocol": "soon" } })J",
           R"J({ "igd_opregion": { "bytes": { "0x1FFF": "0x0102" } } })J",
           R"J({ "edid_instances": [ { "edid": null } ], "later": ["edid_instance 1"] })J",
       }) {
    // Fresh for each text, so that an earlier reason cannot pass for this one's.
    sim::Board B;
    std::string Error;
    EXPECT_FALSE(sim::ParseBoard(Json, &B, &Error)) << Json;
    EXPECT_FALSE(Error.empty()) << Json;
  }
}

}  // namespace
