"""Device paths as UEFI lays them out in bytes, from the text form of the
node kinds the driver's console paths and the rig's EDID outputs use:
PciRoot(UID), Acpi(HID,UID) with a PNP HID, Pci(Device,Function) and
AcpiAdr(ADR); instances are separated by commas."""

import re
import struct

ACPI_DEVICE_PATH, ACPI_DP, ACPI_ADR_DP = 0x02, 0x01, 0x03
HARDWARE_DEVICE_PATH, HW_PCI_DP = 0x01, 0x01
END_DEVICE_PATH_TYPE, END_INSTANCE, END_ENTIRE = 0x7F, 0x01, 0xFF
PCI_HOST_BRIDGE_HID = "PNP0A03"

NODE = re.compile(r"(\w+)\(([^)]*)\)")


def node(node_type, sub_type, data=b""):
    return struct.pack("<BBH", node_type, sub_type, 4 + len(data)) + data


def eisa_id(text):
    """A compressed EISA ID: three letters of five bits each (A = 1), then the product number."""
    letters = (ord(text[0]) - 0x40) << 10 | (ord(text[1]) - 0x40) << 5 | (ord(text[2]) - 0x40)
    return int(text[3:], 16) << 16 | letters


def text_node(name, arguments):
    values = [argument.strip() for argument in arguments.split(",")]
    if name == "PciRoot":
        return node(ACPI_DEVICE_PATH, ACPI_DP, struct.pack("<II", eisa_id(PCI_HOST_BRIDGE_HID), int(values[0], 0)))
    if name == "Acpi":
        return node(ACPI_DEVICE_PATH, ACPI_DP, struct.pack("<II", eisa_id(values[0]), int(values[1], 0)))
    if name == "Pci":
        return node(HARDWARE_DEVICE_PATH, HW_PCI_DP, struct.pack("<BB", int(values[1], 0), int(values[0], 0)))
    if name == "AcpiAdr":
        return node(ACPI_DEVICE_PATH, ACPI_ADR_DP, struct.pack("<I", int(values[0], 0)))
    raise ValueError(f"no rule for the node {name}")


def from_text(text):
    """The bytes of a device path in text form, each instance ended by its end node."""
    instances = []
    for instance in re.split(r"(?<=\)),", text):
        nodes = NODE.findall(instance)
        assert "/".join(f"{n}({a})" for n, a in nodes) == instance, f"not a path of known nodes: {instance}"
        instances.append(b"".join(text_node(name, arguments) for name, arguments in nodes))
    ends = [node(END_DEVICE_PATH_TYPE, END_INSTANCE)] * (len(instances) - 1) + [node(END_DEVICE_PATH_TYPE, END_ENTIRE)]
    return b"".join(instance + end for instance, end in zip(instances, ends))


def instances(path):
    """Each instance of a well-formed path, ended as a whole path of its own."""
    found, start, offset = [], 0, 0
    while True:
        node_type, sub_type, length = struct.unpack_from("<BBH", path, offset)
        assert length >= 4, "a node shorter than its header"
        offset += length
        if node_type == END_DEVICE_PATH_TYPE:
            found.append(path[start:offset - length] + node(END_DEVICE_PATH_TYPE, END_ENTIRE))
            start = offset
            if sub_type == END_ENTIRE:
                assert offset == len(path), "bytes after the end of the path"
                return found


def append_instance(paths, instance):
    """Paths with Instance after it: the end node of Paths becomes an end of instance."""
    return paths[:-4] + node(END_DEVICE_PATH_TYPE, END_INSTANCE) + instance
