"""The notebook's panel tables, assembled here from their fields on their
own, not read from the driver: the eleven built-in EDID base blocks, the
panel records and the brightness levels."""

from dataclasses import dataclass

EDID_SIZE = 128
EDID_HEADER = bytes.fromhex("00 FF FF FF FF FF FF 00")
MANUFACTURER = "ZRV"
PANEL_CLASS_CODE = 101        # the seventh data byte of the third descriptor
PANEL_IDENTITY = slice(108, 126)  # the fourth descriptor, whole


@dataclass(frozen=True)
class BuiltInPanel:
    text: bytes          # the tag FEh descriptor's 13 bytes
    product: int
    week: int
    year: int
    video_input: int     # byte 20
    size_cm: tuple
    class_code: int
    chromaticity: str
    first_timing: str
    second_timing: str   # None: the same as the first
    tag_0f_data: str


BUILT_IN_PANELS = [
    BuiltInPanel(b"B173HAN01.0 \n", 0x4121, 0, 2014, 0x95, (38, 21), 0x1B, "EC 05 A3 55 4E 9B 26 0F 50 54",
                 "FA 37 80 DC 70 38 24 40 10 10 3E 00 7E D7 10 00 00 18",
                 "FA 37 80 DC 70 38 3B 41 10 10 3E 00 7E D7 10 00 00 18", "D1 09 30 D1 09 30 1B 0A 00 06 AF 9D 10"),
    BuiltInPanel(b"LTN156HL09901", 0x40BA, 0, 2015, 0x95, (34, 19), 0x19, "9C 75 95 58 54 8F 28 21 50 54",
                 "D2 37 80 A2 70 38 40 40 30 20 25 00 58 C2 10 00 00 19", None,
                 "D1 09 3C D1 09 3C 19 0A 00 4C 83 52 48"),
    BuiltInPanel(b"VVX17P051J00\n", 0x4123, 0, 2015, 0xA5, (38, 21), 0x1E, "B6 51 A8 52 42 AC 27 09 50 54",
                 "D2 D2 00 CA F0 70 41 80 B2 08 08 04 7E D7 10 00 00 1E", None,
                 "FF 09 3C FF 09 3C 1E 0A 00 34 A9 A2 96"),
    BuiltInPanel(b"NV156FHM-N42\n", 0x40BA, 1, 2015, 0x95, (34, 19), 0x19, "24 10 97 59 54 8E 27 1E 50 54",
                 "3C 37 80 DE 70 38 14 40 30 20 36 00 58 C2 10 00 00 1A", None,
                 "D1 09 3C D1 09 3C 19 0A 00 09 E5 30 06"),
    BuiltInPanel(b"LP156WF6-SPK1", 0x40BA, 0, 2015, 0x95, (34, 19), 0x19, "A1 C5 94 59 57 8F 27 20 50 54",
                 "2E 36 80 A0 70 38 1F 40 30 20 35 00 58 C2 10 00 00 1A", None,
                 "D1 09 3C D1 09 3C 19 0A 00 30 E4 A7 04"),
    BuiltInPanel(b"LTN156HL09401", 0x40BA, 0, 2014, 0x95, (34, 19), 0x19, "9C 75 95 58 54 8F 28 21 50 54",
                 "D2 37 80 A2 70 38 40 40 30 20 25 00 58 C2 10 00 00 19", None,
                 "D1 09 3C D1 09 3C 19 0A 00 4C 83 52 37"),
    BuiltInPanel(b"LQ156D1JW05\n ", 0x40BD, 36, 2015, 0xA5, (35, 19), 0x1E, "DF 50 A3 54 35 B5 26 0F 50 54",
                 "4D D0 00 A0 F0 70 3E 80 30 20 35 00 5A C2 10 00 00 18", None,
                 "FF 09 3C FF 09 3C 1E 0A 00 4D 10 3B 14"),
    BuiltInPanel(b"LTN173HL01801", 0x4121, 0, 2014, 0xA5, (38, 21), 0x1B, "34 A5 A5 55 4E 9C 26 10 50 54",
                 "62 39 80 DC 70 38 40 40 30 20 25 00 7E D7 10 00 00 19",
                 "62 39 80 DC 70 38 5E 41 30 20 25 00 7E D7 10 00 00 19", "D1 09 30 D1 09 30 1B 0A 00 4C 83 56 32"),
    BuiltInPanel(b"LTN156HL09902", 0x40BA, 0, 2015, 0x95, (34, 19), 0x19, "9C 75 95 58 54 8F 28 21 50 54",
                 "29 36 80 A0 70 38 1F 40 30 20 25 00 58 C2 10 00 00 19", None,
                 "D1 09 3C D1 09 3C 19 0A 00 4C 83 52 51"),
    BuiltInPanel(b"B156HAN04.4 \n", 0x40BA, 0, 2016, 0x95, (34, 19), 0x19, "2E 8E 95 58 59 93 29 25 53 5A",
                 "14 37 80 B4 70 38 26 40 6C 30 AA 00 58 C1 10 00 00 18", None,
                 "D1 09 3C D1 09 3C 19 0A 00 06 AF ED 44"),
    BuiltInPanel(b"LP156WF6-SPK3", 0x40BA, 0, 2016, 0x95, (34, 19), 0x19, "A1 C5 94 59 57 8F 27 20 50 54",
                 "2E 36 80 A0 70 38 1F 40 30 20 35 00 58 C2 10 00 00 1A", None,
                 "D1 09 3C D1 09 3C 19 0A 00 30 E4 4F 05"),
]

# The records the ACPI code reads for a panel class: key byte, then 23 data bytes.
PANEL_RECORDS = [bytes.fromhex(record) for record in (
    "1B 03 03 06 0A 0E 13 18 1F 27 31 3A 48 5E 82 B4 E2 FF DC 00 DC 00 03 03",
    "1E 03 03 06 0A 0E 11 16 1B 21 28 32 41 54 73 A2 D5 FF DC 00 DC 00 03 03",
    "19 03 03 06 0B 0F 17 21 2E 3A 43 50 5F 78 95 C1 DC FF DC 00 DC 00 03 03",
)]

BRIGHTNESS_PERCENT = [1, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100]
BRIGHTNESS_DUTY = [bytes.fromhex(row) for row in (
    "04 0D 12 17 1C 21 26 2B 33 3C 47 52 5E 6B 79 88 A2 BE DD FF",
    "04 0D 12 17 1C 21 26 2B 33 3C 47 52 5E 6B 79 88 A2 BE DD FF",
    "04 0D 12 17 1C 21 28 31 3C 47 54 61 70 80 91 A3 B8 CE E6 FF",
)]


def manufacturer_id(letters):
    """The EDID's compressed manufacturer ID: three letters of five bits (A = 1), big-endian."""
    value = 0
    for letter in letters:
        value = value << 5 | (ord(letter) - 0x40)
    return value.to_bytes(2, "big")


def with_checksum(block):
    """The block with byte 127 making the sum of all 128 bytes 0 modulo 256."""
    block = bytearray(block)
    block[127] = -sum(block[:127]) & 0xFF
    return bytes(block)


def built_in_edid(entry):
    panel = BUILT_IN_PANELS[entry]
    data = bytes.fromhex(panel.tag_0f_data)
    assert data[PANEL_CLASS_CODE - 95] == panel.class_code and len(panel.text) == 13
    block = (EDID_HEADER + manufacturer_id(MANUFACTURER) + panel.product.to_bytes(2, "little") + bytes(4) +
             bytes([panel.week, panel.year - 1990, 1, 4, panel.video_input, *panel.size_cm, 0x78, 0xEA]) +
             bytes.fromhex(panel.chromaticity) + bytes(3) + bytes([0x01, 0x01] * 8) +
             bytes.fromhex(panel.first_timing) + bytes.fromhex(panel.second_timing or panel.first_timing) +
             bytes.fromhex("00 00 00 0F 00") + data + bytes.fromhex("00 00 00 FE 00") + panel.text + bytes(2))
    assert len(block) == EDID_SIZE
    return with_checksum(block)


def edid_with(block, changes):
    """Another panel's EDID: Block with the bytes at the offsets changed, its checksum made right again."""
    block = bytearray(block)
    for offset, value in changes.items():
        block[offset] = value
    return with_checksum(block)
