"""The machine-readable lines of one boot's serial log: each starts with the
tag "@rig " and its first word names the record."""

from dataclasses import dataclass
from typing import Optional

from ready_to_boot_model import DgpuSubsystem, PciFunction

TAG = "@rig "


@dataclass
class VariableRecord:
    status: str
    attributes: Optional[int] = None
    data: Optional[bytes] = None


@dataclass
class MachineFacts:
    """What the virtual machine reported before the driver ran, as far as
    the driver's rules depend on it."""
    dxe_smm_ready_to_lock: bool
    smm_communication: bool
    dgpu_id: Optional[int]  # device 0 on the PEG root port's secondary bus
    pci_functions: list     # PciFunction before ready-to-boot, in the PCI bus driver's order
    dgpu_subsystems: list   # DgpuSubsystem of 1:0.0 and 1:0.1 before ready-to-boot


def number(text):
    """A number as the firmware programs print it: decimal, or hexadecimal with suffix h."""
    return int(text[:-1], 16) if text.endswith("h") else int(text)


@dataclass
class DispatchRound:
    status: str
    images: list  # the file name GUID of each image loaded from the volume


class SerialRecords:
    def __init__(self, serial=None, lines=None):
        self.lines = lines if lines is not None else [
            line.split(TAG, 1)[1].rstrip("\r") for line in serial.splitlines() if TAG in line]

    def until(self, record):
        """The records before the first line of Record."""
        return SerialRecords(lines=self.lines[:self._index(record)])

    def since(self, record):
        """The records from the first line of Record on."""
        return SerialRecords(lines=self.lines[self._index(record):])

    def _index(self, record):
        return next((i for i, line in enumerate(self.lines) if line.split(" ")[0] == record), len(self.lines))

    def fields(self, record):
        """The words after the first line of this record, or None."""
        for line in self.lines:
            words = line.split(" ")
            if words[0] == record:
                return words[1:]
        return None

    def has(self, record):
        return self.fields(record) is not None

    def bytes_of(self, record):
        """The bytes of a record printed as "<record> <offset> <hex>" lines."""
        return self._blocks(record)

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
        """The trace entries these records hold, which need not start at the trace's first."""
        entries, first = [], None
        for line in self.lines:
            if line.startswith("trace "):
                _, index, text = line.split(" ", 2)
                first = int(index) if first is None else first
                assert int(index) == first + len(entries), "trace entries out of order"
                entries.append(text)
            elif line.startswith("trace-lost "):
                entries.append(line)
        return entries

    def nvs(self):
        return self._blocks("nvs")

    def ec(self):
        return self._blocks("ec")

    def variable(self, name, record="variable"):
        """The variable as printed after the driver ran, or as Record says."""
        for line in self.lines:
            words = line.split(" ")
            if words[:2] == [record, name]:
                if words[2] != "EFI_SUCCESS":
                    return VariableRecord(words[2])
                return VariableRecord(words[2], number(words[4]), self._blocks(record + "-data", name))
        return None

    def boot_script_control(self):
        return self._blocks("boot-script-control")

    def boot_script_table(self):
        return self._blocks("boot-script-table")

    def opregion(self):
        return self._blocks("opregion")

    def pci_functions(self, record):
        """The PCI functions of Record's lines ("B:D.F class C command X
        supported S current A"), in order."""
        functions = []
        for words in (line.split(" ") for line in self.lines):
            if words[0] == record:
                fields = dict(zip(words[2::2], words[3::2]))
                functions.append(PciFunction(words[1], number(fields["class"]), number(fields["command"]),
                                             number(fields["supported"]), number(fields["current"])))
        return functions

    def dgpu_subsystems(self, record):
        """The discrete GPU's functions of Record's lines ("1:0.F 2Ch X 40h Y"), in order."""
        return [DgpuSubsystem(words[1], number(words[3]), number(words[5]))
                for words in (line.split(" ") for line in self.lines) if words[0] == record]

    def machine_facts(self):
        secondary_bus = self.fields("pci-secondary-bus")
        dgpu = secondary_bus and self.pci_id(f"{secondary_bus[1]}:0.0")
        protocols = self.lines_of("firmware-protocol")
        return MachineFacts(
            dxe_smm_ready_to_lock="dxe-smm-ready-to-lock present" in protocols,
            smm_communication="smm-communication present" in protocols,
            dgpu_id=dgpu and number(dgpu),
            pci_functions=self.pci_functions("pci-io-before"),
            dgpu_subsystems=self.dgpu_subsystems("dgpu-subsystem-before"))

    def lines_of(self, record):
        """The text after the record's name, of each of its lines."""
        return [line.split(" ", 1)[1] for line in self.lines if line.split(" ", 1)[0] == record]

    def pci_id(self, location):
        for words in (line.split(" ") for line in self.lines):
            if words[:2] == ["pci-id", location]:
                return words[2]
        return None

    def dispatch_rounds(self):
        """Each Dispatch with the images of the volume loaded after it
        ("dispatch N STATUS tsc T", then "dispatched-image file GUID ..." or
        "dispatched-image none")."""
        rounds = []
        for words in (line.split(" ") for line in self.lines):
            if words[0] == "dispatch":
                rounds.append(DispatchRound(words[2], []))
            elif words[0] == "dispatched-image" and words[1] == "file" and rounds:
                rounds[-1].images.append(words[2])
        return rounds

    def pcd(self):
        """(token space, or None for the default one; token number) -> value."""
        return {(None if words[1] == "default" else words[1], number(words[2])): number(words[3])
                for words in (line.split(" ") for line in self.lines) if words[0] == "pcd"}
