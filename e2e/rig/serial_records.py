"""The machine-readable lines of one boot's serial log: each starts with the
tag "@rig " and its first word names the record."""

from dataclasses import dataclass
from typing import Optional

TAG = "@rig "


@dataclass
class VariableRecord:
    status: str
    attributes: Optional[int] = None
    data: Optional[bytes] = None


def number(text):
    """A number as the firmware programs print it: decimal, or hexadecimal with suffix h."""
    return int(text[:-1], 16) if text.endswith("h") else int(text)


class SerialRecords:
    def __init__(self, serial):
        self.lines = [line.split(TAG, 1)[1].rstrip("\r") for line in serial.splitlines() if TAG in line]

    def fields(self, record):
        """The words after the first line of this record, or None."""
        for line in self.lines:
            words = line.split(" ")
            if words[0] == record:
                return words[1:]
        return None

    def has(self, record):
        return self.fields(record) is not None

    def _blocks(self, record, name=None):
        """Bytes printed as "<record> [name] <offset> <hex>" lines."""
        data = bytearray()
        for line in self.lines:
            words = line.split(" ")
            if words[0] != record or (name is not None and words[1] != name):
                continue
            offset, hex_bytes = words[-2], words[-1]
            assert int(offset, 16) == len(data), f"{record} lines out of order"
            data += bytes.fromhex(hex_bytes)
        return bytes(data)

    def trace(self):
        entries = []
        for line in self.lines:
            if line.startswith("trace "):
                _, index, text = line.split(" ", 2)
                assert int(index) == len(entries), "trace entries out of order"
                entries.append(text)
            elif line.startswith("trace-lost "):
                entries.append(line)
        return entries

    def nvs(self):
        return self._blocks("nvs")

    def ec(self):
        return self._blocks("ec")

    def variable(self, name):
        for line in self.lines:
            words = line.split(" ")
            if words[:2] == ["variable", name]:
                if words[2] != "EFI_SUCCESS":
                    return VariableRecord(words[2])
                return VariableRecord(words[2], number(words[4]), self._blocks("variable-data", name))
        return None

    def pcd(self):
        """(token space, or None for the default one; token number) -> value."""
        return {(None if words[1] == "default" else words[1], number(words[2])): number(words[3])
                for words in (line.split(" ") for line in self.lines) if words[0] == "pcd"}
