"""The driver's firmware volume as the build wrote it, read far enough to
find its one firmware file and the sections in it, and the damaged copies the
dispatch scenarios hand to the DXE core.

Each damaged copy is wrong in exactly one way: every checksum but the one a
damage is about is computed afresh for the changed bytes, so that what the
DXE core does with the copy answers for that one fault alone.
"""

import struct
import uuid

FV_SIGNATURE = b"_FVH"
FVB2_ERASE_POLARITY = 0x00000800
FV_HEADER_FORMAT = "<16s16sQ4sIHHHBB"  # up to the block map
FFS_HEADER_FORMAT = "<16sBBBB3sB"
FFS_HEADER_SIZE = 24
FFS_ATTRIB_CHECKSUM = 0x40
# The file checksum of a file without FFS_ATTRIB_CHECKSUM.
FFS_FIXED_CHECKSUM = 0xAA
FILE_ALIGNMENT = 8
SECTION_ALIGNMENT = 4

EFI_FV_FILETYPE_DRIVER = 0x07
EFI_SECTION_PE32 = 0x10
EFI_SECTION_DXE_DEPEX = 0x13
DEPEX_PUSH = 0x02

# A protocol no driver installs.
UNKNOWN_PROTOCOL = uuid.UUID("5A1D7E0B-93C4-4F62-8E1B-6C0D2F4A9B37")


def align(value, alignment):
    return (value + alignment - 1) & ~(alignment - 1)


def size24(data, offset):
    return int.from_bytes(data[offset:offset + 3], "little")


class FirmwareVolume:
    def __init__(self, data):
        self.data = bytearray(data)
        (_, _, length, signature, attributes, header_length, _, ext_header_offset, _,
         _) = struct.unpack_from(FV_HEADER_FORMAT, self.data)
        assert signature == FV_SIGNATURE and length == len(self.data), "not a firmware volume"
        self.erased = 0xFF if attributes & FVB2_ERASE_POLARITY else 0x00
        first = header_length
        if ext_header_offset:
            ext_size = struct.unpack_from("<I", self.data, ext_header_offset + 16)[0]
            first = ext_header_offset + ext_size
        self.file_offset = self._driver_file(align(first, FILE_ALIGNMENT))

    def _driver_file(self, offset):
        while offset + FFS_HEADER_SIZE <= len(self.data):
            if self.data[offset:offset + FFS_HEADER_SIZE] == bytes([self.erased]) * FFS_HEADER_SIZE:
                break
            if self.data[offset + 18] == EFI_FV_FILETYPE_DRIVER:
                return offset
            offset = align(offset + size24(self.data, offset + 20), FILE_ALIGNMENT)
        raise ValueError("the volume holds no DXE driver")

    def file_name(self):
        """The firmware file's name GUID, as the firmware prints GUIDs."""
        return self.file_name_of(self.data[self.file_offset:])

    @staticmethod
    def file_name_of(file):
        """The name GUID of a firmware file's bytes, as the firmware prints GUIDs."""
        return str(uuid.UUID(bytes_le=bytes(file[:16]))).upper()

    def file(self):
        return self.data[self.file_offset:self.file_offset + size24(self.data, self.file_offset + 20)]

    def sections(self):
        """(offset in the file, type, size) of each section."""
        file = self.file()
        offset, found = FFS_HEADER_SIZE, []
        while offset + 4 <= len(file):
            size = size24(file, offset)
            found.append((offset, file[offset + 3], size))
            offset = align(offset + size, SECTION_ALIGNMENT)
        return found

    def section(self, section_type):
        return next((offset, size) for offset, kind, size in self.sections() if kind == section_type)

    def replace_file(self, file):
        """Puts File where the driver's file is, with the volume's erased
        bytes after it, and both file checksums computed for its bytes."""
        old_end = self.file_offset + size24(self.data, self.file_offset + 20)
        assert self.file_offset + len(file) <= old_end, "a damaged file never grows"
        file = bytearray(file)
        file[20:23] = len(file).to_bytes(3, "little")
        # The header checksum is taken with the file checksum and State as 0.
        state = file[23]
        file[16:18], file[23] = b"\0\0", 0
        file[16] = (-sum(file[:FFS_HEADER_SIZE])) & 0xFF
        file[17] = ((-sum(file[FFS_HEADER_SIZE:])) & 0xFF if file[19] & FFS_ATTRIB_CHECKSUM
                    else FFS_FIXED_CHECKSUM)
        file[23] = state
        self.data[self.file_offset:old_end] = file + bytes([self.erased]) * (old_end - self.file_offset - len(file))


def header_checksum_off_by_one(volume):
    """The file header's checksum one more than it should be; nothing else changed."""
    volume.data[volume.file_offset + 16] = (volume.data[volume.file_offset + 16] + 1) & 0xFF


def unknown_protocol_in_depex(volume):
    """The dependency expression's first protocol replaced by one nobody
    installs, the file checksum made right for it."""
    offset, _ = volume.section(EFI_SECTION_DXE_DEPEX)
    file = volume.file()
    assert file[offset + 4] == DEPEX_PUSH
    file[offset + 5:offset + 21] = UNKNOWN_PROTOCOL.bytes_le
    volume.replace_file(file)


def truncated_pe32(volume):
    """The PE32 section cut to half its image, its size field and the
    sections after it moved up to match, the file's size and both of its
    checksums made right for that."""
    offset, size = volume.section(EFI_SECTION_PE32)
    file = volume.file()
    kept = 4 + (size - 4) // 2
    section = bytearray(file[offset:offset + kept])
    section[0:3] = kept.to_bytes(3, "little")
    rest = file[align(offset + size, SECTION_ALIGNMENT):]
    truncated = file[:offset] + section
    truncated += b"\0" * (align(len(truncated), SECTION_ALIGNMENT) - len(truncated)) + rest
    volume.replace_file(truncated)


DAMAGES = {
    "header-checksum": header_checksum_off_by_one,
    "unknown-protocol": unknown_protocol_in_depex,
    "truncated-pe32": truncated_pe32,
}


def damaged_volume(data, damage):
    """The volume's bytes with the named damage done, or as built for None."""
    volume = FirmwareVolume(data)
    if damage is not None:
        DAMAGES[damage](volume)
    return bytes(volume.data)
