"""The S3 scenarios' checks of the boot script table and of the wake, on
tables and reports made here: each fault a resume path would replay wrongly
must be named, and a right table and wake pass."""

import struct
import unittest

import s3_cycle
from s3_cycle import (CONTROL_FORMAT, SCRIPT_TERMINATOR, SleepRecord, WakeRecord, boot_script_failures,
                      driver_resume_entries, wake_failures)

BAR0 = 0xC0000008
# An entry of the platform's own: a 1-byte I/O-space-like memory write.
PLATFORM_ENTRY = struct.pack("<HBIIQB", 0x0002, 20, 0, 1, 0x000FE000, 0x5A)


def closed_table(entries, locked=1, terminator=SCRIPT_TERMINATOR, total=None):
    body = b"".join(entries)
    length = 13 + len(body)
    total = length + 3 if total is None else total
    table = struct.pack("<HB2xI4x", 0x00AA, 13, total) + body + terminator
    control = struct.pack(CONTROL_FORMAT, 0x7E000000, length, 4, 0, 0, 0, locked, 0)
    return control, table


class BootScriptTableTest(unittest.TestCase):
    def test_the_driver_entries_after_the_platform_entries_in_a_closed_table_pass(self):
        for entries in ([PLATFORM_ENTRY, *driver_resume_entries(BAR0)],
                        [PLATFORM_ENTRY, *driver_resume_entries(BAR0), PLATFORM_ENTRY]):
            with self.subTest(count=len(entries)):
                self.assertEqual(boot_script_failures(*closed_table(entries), BAR0), [])

    def test_each_fault_is_named(self):
        ours = driver_resume_entries(BAR0)
        cases = {
            "open table": (closed_table([PLATFORM_ENTRY, *ours], locked=0), "not locked"),
            "no terminator": (closed_table([PLATFORM_ENTRY, *ours], terminator=b"\0\0\0"), "no terminator"),
            "TotalLength": (closed_table([PLATFORM_ENTRY, *ours], total=0), "TotalLength"),
            "driver first": (closed_table([*ours, PLATFORM_ENTRY]), "no entry of the platform's"),
            "out of order": (closed_table([PLATFORM_ENTRY, ours[1], ours[0], ours[2]]), "appear 0 times"),
            "one missing": (closed_table([PLATFORM_ENTRY, ours[0], ours[1]]), "appear 0 times"),
            "twice": (closed_table([PLATFORM_ENTRY, *ours, *ours]), "appear 2 times"),
            "another BAR": (closed_table([PLATFORM_ENTRY, *driver_resume_entries(0xC1000008)]), "appear 0 times"),
            "a BAR of 0": (closed_table([PLATFORM_ENTRY, *driver_resume_entries(0x00000008)]), "appear 0 times"),
        }
        for name, ((control, table), expected) in cases.items():
            with self.subTest(name):
                failures = boot_script_failures(control, table, BAR0)
                self.assertTrue(any(expected in failure for failure in failures), failures)

    def test_entry_lengths_that_do_not_add_up_are_refused(self):
        control, table = closed_table([PLATFORM_ENTRY, *driver_resume_entries(BAR0)])
        broken = bytearray(table)
        broken[13 + 2] = 200  # the platform entry's length runs past ScriptLength
        self.assertIn("the entries' lengths do not add up to ScriptLength",
                      boot_script_failures(control, bytes(broken), BAR0))

    def test_entries_match_the_layout_byte_for_byte(self):
        command, bar, panel = driver_resume_entries(BAR0)
        self.assertEqual(command.hex(" "), "02 00 15 01 00 00 00 01 00 00 00 04 00 01 b0 00 00 00 00 06 00")
        self.assertEqual(bar.hex(" "), "02 00 17 02 00 00 00 01 00 00 00 10 00 01 b0 00 00 00 00 00 00 00 c0")
        self.assertEqual(panel.hex(" "), "03 00 17 02 00 00 00 04 72 0c c0 00 00 00 00 08 00 00 00 f7 ff ff ff")


class WakeTest(unittest.TestCase):
    SLEEP = SleepRecord(command=0x0007, bar0=BAR0, marker_address=0xC00C7204, marker_written=0x5A3C96F1,
                        marker_read=0x5A3C96F1)

    def test_a_replayed_resume_passes_and_each_missing_restore_fails(self):
        cases = [
            (WakeRecord(command=0x0006, bar0=BAR0, marker=0x5A3C96F9), set()),
            (WakeRecord(command=0x0000, bar0=0x00000008, marker=0x00000000), set(s3_cycle.WAKE_CHECKS)),
            (WakeRecord(command=0x0007, bar0=BAR0, marker=0x5A3C96F9), {"command"}),
            (WakeRecord(command=0x0006, bar0=BAR0, marker=0x5A3C96F1), {"marker"}),
            (WakeRecord(command=0x0006, bar0=BAR0, marker=0xFFFFFFFF), {"marker"}),
        ]
        for wake, failing in cases:
            with self.subTest(wake=wake):
                self.assertEqual(set(wake_failures(self.SLEEP, wake)), failing)


if __name__ == "__main__":
    unittest.main()
