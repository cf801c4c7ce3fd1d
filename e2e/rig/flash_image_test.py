#!/usr/bin/env python3
"""The flash image writer on Debian's OVMF code images: what it writes is
read without a word by UEFIExtract (UEFITool's extractor) and by the writer's
own reader, and what it must refuse, it refuses.

    flash_image_test.py --uefi-extract PATH --ffs STAND_IN.ffs --ffs DRIVER.ffs
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import uuid

from flash_image import (FFS_HEADER_SIZE, LZMA_ALONE_HEADER_FORMAT, FlashImageError, add_dxe_files, checksum8,
                         take_apart)

CODE_IMAGES = ["/usr/share/OVMF/OVMF_CODE_4M.fd", "/usr/share/OVMF/OVMF_CODE_4M.secboot.fd"]
# A file OVMF's DXE volume holds: PcdDxe.
OVMF_PCD_DXE = uuid.UUID("80CF7257-87AB-47F9-A3FE-D50B76D89541")
# What OVMF's compressed section's header says: LZMA properties lc 3, lp 0,
# pb 2 and a 16 MiB dictionary.
OVMF_LZMA_PROPERTIES = 0x5D
OVMF_LZMA_DICTIONARY = 1 << 24

ARGUMENTS = None


def read(path):
    with open(path, "rb") as file:
        return file.read()


def renamed(ffs, name):
    """The firmware file under another name GUID, its header checksum made right."""
    file = bytearray(ffs)
    file[:16] = name.bytes_le
    state, data_checksum = file[23], file[17]
    file[16:18], file[23] = b"\0\0", 0
    file[16] = checksum8(file[:FFS_HEADER_SIZE])
    file[17], file[23] = data_checksum, state
    return bytes(file)


def uefi_extract(image):
    """UEFIExtract's messages, exit status and report of a copy of the image."""
    directory = tempfile.mkdtemp(prefix="flash-image-")
    try:
        path = os.path.join(directory, "code.fd")
        with open(path, "wb") as file:
            file.write(image)
        run = subprocess.run([ARGUMENTS.uefi_extract, path, "report"], capture_output=True, text=True, check=False)
        with open(path + ".report.txt") as report:
            return run.stdout + run.stderr, run.returncode, report.read()
    finally:
        shutil.rmtree(directory)


class FlashImageTest(unittest.TestCase):
    def setUp(self):
        self.files = [read(path) for path in ARGUMENTS.ffs]

    def test_both_code_images_read_back_and_uefi_extract_finds_the_files_without_a_message(self):
        for code_image in CODE_IMAGES:
            with self.subTest(code_image=code_image):
                original = read(code_image)
                image = add_dxe_files(original, self.files)
                self.assertEqual(len(image), len(original))
                parts = take_apart(image)
                self.assertEqual(struct.unpack_from(LZMA_ALONE_HEADER_FORMAT, parts.lzma_header),
                                 (OVMF_LZMA_PROPERTIES, OVMF_LZMA_DICTIONARY, len(parts.inner)))
                self.assertEqual([file.name for file in parts.dxe.files[-len(self.files):]],
                                 [uuid.UUID(bytes_le=ffs[:16]) for ffs in self.files])

                messages, status, report = uefi_extract(image)
                self.assertEqual((messages, status), ("", 0))
                for ffs in self.files:
                    self.assertIn(str(uuid.UUID(bytes_le=ffs[:16])).upper(), report)

    def test_refuses_what_the_dxe_core_would_take_for_another_file_or_not_read(self):
        original = read(CODE_IMAGES[0])
        stand_in, driver = self.files
        wrong_header = bytearray(driver)
        wrong_header[16] ^= 0x01
        cases = [
            ("a file twice", [stand_in, driver, driver], "holds a file"),
            ("a file under a GUID OVMF's volume has", [renamed(driver, OVMF_PCD_DXE)], "holds a file"),
            ("a header checksum one off", [bytes(wrong_header)], "header checksum wrong"),
            ("a size field that disagrees", [driver + b"\0" * 8], "size field"),
        ]
        for what, files, message in cases:
            with self.subTest(what):
                with self.assertRaisesRegex(FlashImageError, message):
                    add_dxe_files(original, files)

    def test_a_damaged_file_is_placed_only_when_asked_for(self):
        wrong_header = bytearray(self.files[1])
        wrong_header[16] ^= 0x01
        image = add_dxe_files(read(CODE_IMAGES[0]), [self.files[0], bytes(wrong_header)], damaged=(1,))
        self.assertEqual(take_apart(image).dxe.files[-1].data[16], wrong_header[16])


def main():
    global ARGUMENTS
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--uefi-extract", required=True)
    parser.add_argument("--ffs", action="append", required=True, help="the stand-in's, then the driver's")
    ARGUMENTS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
