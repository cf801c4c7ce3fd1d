"""OVMF's code image with firmware files of ours added to its DXE volume, so
that the DXE core dispatches them from flash as it dispatches its own.

OVMF's code image (OVMF_CODE_4M.fd, and OVMF_CODE_4M.secboot.fd of the SMM
build alike) holds two volumes: the compact one, at the start, and the boot
volume with the reset vector at the top. The compact volume carries a single
file, a volume image whose one GUID-defined section is LZMA-compressed (the
LZMA "alone" format); inside it lie the PEI volume and the DXE volume, each in
a volume image section, with raw sections as padding between them. The DXE
volume has free space after its last file.

    add_dxe_files(code_image, [ffs, ...]) -> the new code image

puts each firmware file, in the order given, at the start of the DXE volume's
free space, compresses the sections again and writes the compact volume's
file back in its place. Everything else stays byte for byte: the compact
volume's place, size and header, the PEI volume, every file already in the
DXE volume, and the boot volume. A file whose name GUID the DXE volume holds
already is refused, since the DXE core would take one of the two for the
other. `read_back` checks a written image that way.

    flash_image.py CODE_IMAGE OUTPUT FFS...
"""

import lzma
import os
import struct
import sys
import uuid
from dataclasses import dataclass

FV_SIGNATURE = b"_FVH"
FV_HEADER_FORMAT = "<16s16sQ4sIHHHBB"
FV_SIGNATURE_OFFSET = 40
FVB2_ERASE_POLARITY = 0x00000800
FFS_HEADER_FORMAT = "<16sBBBB3sB"
FFS_HEADER_SIZE = 24
FFS_ATTRIB_LARGE_FILE = 0x01
FFS_ATTRIB_DATA_ALIGNMENT = 0x38
FFS_ATTRIB_CHECKSUM = 0x40
FFS_FIXED_CHECKSUM = 0xAA
# EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID,
# as stored where erased flash reads all ones.
FFS_STATE_VALID = 0x07
FILE_ALIGNMENT = 8
SECTION_ALIGNMENT = 4

EFI_FV_FILETYPE_DXE_CORE = 0x05
EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B
EFI_SECTION_GUID_DEFINED = 0x02
EFI_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17
GUID_DEFINED_HEADER_FORMAT = "<16sHH"  # after the common section header
LZMA_CUSTOM_DECOMPRESS_GUID = uuid.UUID("EE4E5898-3914-4259-9D6E-DC7BD79403CF")

# The "alone" header: a properties byte, the dictionary size, the
# uncompressed size (all ones: unknown, ended by a marker).
LZMA_ALONE_HEADER_FORMAT = "<BIQ"
LZMA_ALONE_HEADER_SIZE = 13
LZMA_UNKNOWN_SIZE = 0xFFFFFFFFFFFFFFFF
LZMA_PRESET = 9 | lzma.PRESET_EXTREME


class FlashImageError(ValueError):
    pass


def align(value, alignment):
    return (value + alignment - 1) & ~(alignment - 1)


def size24(data, offset):
    return int.from_bytes(data[offset:offset + 3], "little")


def checksum8(data):
    return (-sum(data)) & 0xFF


@dataclass
class FirmwareFile:
    offset: int  # in its volume
    name: uuid.UUID
    type: int
    data: bytes  # the whole file, header included


class Volume:
    """A firmware volume's files; the free space starts at `free`."""

    def __init__(self, data):
        self.data = bytearray(data)
        (_, _, length, signature, attributes, header_length, _, ext_header_offset, _,
         _) = struct.unpack_from(FV_HEADER_FORMAT, self.data)
        if signature != FV_SIGNATURE or length != len(self.data):
            raise FlashImageError("not a firmware volume")
        self.erased = 0xFF if attributes & FVB2_ERASE_POLARITY else 0x00
        offset = header_length
        if ext_header_offset:
            offset = ext_header_offset + struct.unpack_from("<I", self.data, ext_header_offset + 16)[0]
        self.files = []
        offset = align(offset, FILE_ALIGNMENT)
        while offset + FFS_HEADER_SIZE <= len(self.data):
            if self.data[offset:offset + FFS_HEADER_SIZE] == bytes([self.erased]) * FFS_HEADER_SIZE:
                break
            name, _, _, file_type, attributes, _, _ = struct.unpack_from(FFS_HEADER_FORMAT, self.data, offset)
            if attributes & FFS_ATTRIB_LARGE_FILE:
                raise FlashImageError("a large file: not written here")
            size = size24(self.data, offset + 20)
            self.files.append(FirmwareFile(offset, uuid.UUID(bytes_le=name), file_type,
                                           bytes(self.data[offset:offset + size])))
            offset = align(offset + size, FILE_ALIGNMENT)
        self.free = offset
        if any(byte != self.erased for byte in self.data[self.free:]):
            raise FlashImageError("bytes after the last file that are not erased")

    def add_file(self, ffs, checked=True):
        """Places a firmware file as the DXE core reads it from flash: at the
        start of the free space, its State valid in the volume's polarity.
        Unchecked, a file with a wrong header checksum is placed too."""
        name, _, _, _, attributes, _, _ = struct.unpack_from(FFS_HEADER_FORMAT, ffs)
        name = uuid.UUID(bytes_le=name)
        if any(file.name == name for file in self.files):
            raise FlashImageError(f"the volume holds a file {str(name).upper()} already")
        if attributes & (FFS_ATTRIB_LARGE_FILE | FFS_ATTRIB_DATA_ALIGNMENT):
            raise FlashImageError(f"file {str(name).upper()}: large or aligned files are not placed here")
        if size24(ffs, 20) != len(ffs):
            raise FlashImageError(f"file {str(name).upper()}: its size field says {size24(ffs, 20)} bytes")
        if checked and checksum8(ffs[:16] + ffs[18:23]) != ffs[16]:
            raise FlashImageError(f"file {str(name).upper()}: header checksum wrong")
        end = self.free + len(ffs)
        if end > len(self.data):
            raise FlashImageError(f"no room for file {str(name).upper()}: {len(ffs)} bytes")
        file = bytearray(ffs)
        file[23] = FFS_STATE_VALID ^ self.erased
        self.data[self.free:end] = file
        self.files.append(FirmwareFile(self.free, name, file[18], bytes(file)))
        self.free = align(end, FILE_ALIGNMENT)


def sections(data):
    """(offset, type, size) of each section of a section stream."""
    offset, found = 0, []
    while offset + 4 <= len(data):
        size = size24(data, offset)
        if size < 4 or offset + size > len(data):
            raise FlashImageError(f"a section at {offset:#x} of {size:#x} bytes")
        found.append((offset, data[offset + 3], size))
        offset = align(offset + size, SECTION_ALIGNMENT)
    return found


@dataclass
class CodeImage:
    """The code image taken apart down to the compressed sections."""
    image: bytes
    compact: Volume
    compressed_file: FirmwareFile
    section_header: bytes  # the GUID-defined section's header, DataOffset bytes
    lzma_header: bytes
    inner: bytearray       # the decompressed section stream
    dxe_offset: int        # of the DXE volume in `inner`
    dxe: Volume


def take_apart(image):
    if image[FV_SIGNATURE_OFFSET:FV_SIGNATURE_OFFSET + 4] != FV_SIGNATURE:
        raise FlashImageError("no firmware volume at the start of the code image")
    compact_length = struct.unpack_from("<Q", image, 32)[0]
    compact = Volume(image[:compact_length])
    if len(compact.files) != 1 or compact.files[0].type != EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE:
        raise FlashImageError("the compact volume does not hold one volume image file")
    file = compact.files[0]
    (section, kind, size), = sections(file.data[FFS_HEADER_SIZE:])
    body = file.data[FFS_HEADER_SIZE:FFS_HEADER_SIZE + size]
    guid, data_offset, _ = struct.unpack_from(GUID_DEFINED_HEADER_FORMAT, body, 4)
    if kind != EFI_SECTION_GUID_DEFINED or uuid.UUID(bytes_le=guid) != LZMA_CUSTOM_DECOMPRESS_GUID:
        raise FlashImageError("the compact volume's file is not LZMA-compressed")
    compressed = body[data_offset:]
    lzma_header = compressed[:LZMA_ALONE_HEADER_SIZE]
    inner = bytearray(lzma.decompress(compressed, format=lzma.FORMAT_ALONE))
    _, _, unpacked_size = struct.unpack_from(LZMA_ALONE_HEADER_FORMAT, lzma_header)
    if unpacked_size != len(inner):
        raise FlashImageError(f"the LZMA header says {unpacked_size:#x} bytes, the stream holds {len(inner):#x}")
    for offset, kind, size in sections(inner):
        if kind != EFI_SECTION_FIRMWARE_VOLUME_IMAGE:
            continue
        volume = Volume(inner[offset + 4:offset + size])
        if any(f.type == EFI_FV_FILETYPE_DXE_CORE for f in volume.files):
            return CodeImage(bytes(image), compact, file, bytes(body[:data_offset]), bytes(lzma_header), inner,
                             offset + 4, volume)
    raise FlashImageError("no DXE volume (the one with the DXE core) in the compressed sections")


def compress_as_ovmf(data, header):
    """LZMA in the alone format with the header OVMF's has: its properties
    and dictionary size, and the uncompressed size in place of "unknown"."""
    properties, dictionary_size, _ = struct.unpack_from(LZMA_ALONE_HEADER_FORMAT, header)
    literal_context, rest = properties % 9, properties // 9
    filters = [{"id": lzma.FILTER_LZMA1, "preset": LZMA_PRESET, "dict_size": dictionary_size,
                "lc": literal_context, "lp": rest % 5, "pb": rest // 5}]
    stream = lzma.compress(bytes(data), format=lzma.FORMAT_ALONE, filters=filters)
    written, written_dictionary, size = struct.unpack_from(LZMA_ALONE_HEADER_FORMAT, stream)
    assert (written, written_dictionary, size) == (properties, dictionary_size, LZMA_UNKNOWN_SIZE)
    return struct.pack(LZMA_ALONE_HEADER_FORMAT, properties, dictionary_size, len(data)) + \
        stream[LZMA_ALONE_HEADER_SIZE:]


def file_with_body(old_file, body):
    """The compact volume's file around a new section: its size and header
    checksum made right; its attributes ask for no data checksum."""
    file = bytearray(old_file[:FFS_HEADER_SIZE]) + body
    if len(file) >= 1 << 24:
        raise FlashImageError("the compressed file outgrew a 24-bit size")
    file[20:23] = len(file).to_bytes(3, "little")
    state = file[23]
    file[16:18], file[23] = b"\0\0", 0
    file[16] = checksum8(file[:FFS_HEADER_SIZE])
    if file[19] & FFS_ATTRIB_CHECKSUM:
        raise FlashImageError("the compact volume's file carries a data checksum: not written here")
    file[17] = FFS_FIXED_CHECKSUM
    file[23] = state
    return bytes(file)


def add_dxe_files(code_image, ffs_files, damaged=()):
    """The code image with the firmware files added to its DXE volume, in
    this order; those of Damaged (indexes into ffs_files) are placed even
    with a wrong header checksum, for the DXE core to refuse."""
    parts = take_apart(code_image)
    for index, ffs in enumerate(ffs_files):
        parts.dxe.add_file(ffs, checked=index not in damaged)
    inner = bytearray(parts.inner)
    inner[parts.dxe_offset:parts.dxe_offset + len(parts.dxe.data)] = parts.dxe.data

    section_header = bytearray(parts.section_header)
    body = section_header + compress_as_ovmf(inner, parts.lzma_header)
    body[0:3] = len(body).to_bytes(3, "little")
    file = file_with_body(parts.compressed_file.data, bytes(body))

    compact = bytearray(parts.compact.data)
    start = parts.compressed_file.offset
    room = len(compact) - start
    if len(file) > room:
        raise FlashImageError(f"the compressed volumes need {len(file)} bytes, the compact volume has {room}")
    compact[start:] = file + bytes([parts.compact.erased]) * (room - len(file))
    image = bytes(compact) + code_image[len(compact):]
    read_back(code_image, image, ffs_files)
    return image


def read_back(original, image, ffs_files):
    """Takes the written image apart again: the files added follow the DXE
    volume's own, which are as they were, as is every byte outside the
    compact volume's file; raises FlashImageError where not."""
    before, after = take_apart(original), take_apart(image)
    start, end = after.compressed_file.offset, after.compressed_file.offset + len(after.compressed_file.data)
    if (image[:start] != original[:start] or len(image) != len(original)
            or image[len(after.compact.data):] != original[len(before.compact.data):]):
        raise FlashImageError("bytes outside the compact volume's file changed")
    if any(byte != after.compact.erased for byte in image[end:len(after.compact.data)]):
        raise FlashImageError("the compact volume is not erased after its file")
    if after.inner[:after.dxe_offset] != before.inner[:before.dxe_offset]:
        raise FlashImageError("the sections before the DXE volume changed")
    dxe_end = after.dxe_offset + len(after.dxe.data)
    if after.inner[dxe_end:] != before.inner[dxe_end:]:
        raise FlashImageError("the sections after the DXE volume changed")
    if after.dxe.data[:before.dxe.free] != before.dxe.data[:before.dxe.free]:
        raise FlashImageError("the DXE volume's own files changed")
    added = after.dxe.files[len(before.dxe.files):]
    if len(added) != len(ffs_files) or any(
            file.data[:23] != ffs[:23] or file.data[24:] != ffs[24:] for file, ffs in zip(added, ffs_files)):
        raise FlashImageError("the files added do not read back as given")
    header = after.compressed_file.data[:FFS_HEADER_SIZE]
    if checksum8(header[:16] + header[18:23]) != header[16]:
        raise FlashImageError("the compact volume's file header checksum is wrong")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    code_image, output, *ffs_paths = sys.argv[1:]
    files = []
    for path in ffs_paths:
        with open(path, "rb") as file:
            files.append(file.read())
    with open(code_image, "rb") as file:
        image = add_dxe_files(file.read(), files)
    with open(output + ".part", "wb") as file:
        file.write(image)
    os.replace(output + ".part", output)


if __name__ == "__main__":
    main()
