"""The ready-to-boot handler on one boot: the chipset and discrete GPU
command registers, the GPU's subsystem ID and identity, the battery check
with its warning and the wait for Esc, and the VGA I/O scan over the PCI
functions the firmware's PCI bus driver published."""

import re
import struct
from dataclasses import dataclass, replace

from expectations import Chosen

UNAUTHORISED_BATTERY_TEXT = (
    "This system does not support batteries that are not genuine Zorvik-made or \n\r"
    "authorized. The system will continue to boot, but may not charge unauthorized \n\r"
    "batteries. \n\r\n"
    "ATTENTION: Zorvik has no responsibility for the performance or safety of \n\r"
    "unauthorized batteries, and provides no warranties for failures or damage \n\r"
    "arising out of their use. \n\r\n"
    "Press the ESC key to continue.")
UNSUPPORTED_BATTERY_TEXT = (
    "The battery installed is not supported by this system and will not charge.\n\r"
    "Please replace the battery with the correct Zorvik battery for this system. \n\r"
    "Press the ESC key to continue.")
assert len(UNAUTHORISED_BATTERY_TEXT) == 381 and len(UNSUPPORTED_BATTERY_TEXT) == 184

# (status register, authentication register) of each battery slot.
BATTERIES = ((0x38, 0xD1), (0x39, 0xD2))
BATTERY_PRESENT, BATTERY_FAILED_AUTHENTICATION, UNSUPPORTED_KIND = 0x80, 0x08, 0x10

# The EFI_INPUT_KEY (scan code, character) of each key the runner types, by QEMU's name for it.
KEYS = {"a": (0x00, 0x61), "ret": (0x00, 0x0D), "spc": (0x00, 0x20), "esc": (0x17, 0x00)}
SCAN_ESC = 0x17

# The handler runs at TPL_CALLBACK, where UEFI's WaitForEvent refuses to wait.
KEY_WAIT = "BS.WaitForEvent(1h, ConIn.WaitForKey) -> EFI_UNSUPPORTED; ConIn.ReadKeyStroke(This) -> "
NO_KEY_YET = Chosen(KEY_WAIT + "EFI_NOT_READY (<any number of times>)",
                    re.compile(re.escape(KEY_WAIT + "EFI_NOT_READY") + r"( \(\d+ times\))?"), optional=True)

NVS_DGPU_DEVICE_ID = 0x81C
COMMAND_IO_SPACE = 0x0001
CHIPSET_FUNCTION_COMMAND = 0x0006  # memory space and bus master
CHIPSET_FUNCTIONS = ("0:31.3", "0:31.6")
DGPU = "1:0.0"
# The subsystem ID the handler gives the discrete GPU: this subsystem in the
# high half, the build's subsystem vendor ID in the low half.
DGPU_SUBSYSTEM = 0x222E
ALL_ONES = 0xFFFFFFFF  # what an absent function reads
VGA_IO_ATTRIBUTES = 0x40010  # EFI_PCI_IO_ATTRIBUTE_VGA_IO | EFI_PCI_IO_ATTRIBUTE_VGA_IO_16


@dataclass(frozen=True)
class DgpuSubsystem:
    """One function of the discrete GPU on bus 1: the subsystem dword it
    reports (2Ch) and the register through which it is set (40h)."""
    location: str
    reported: int
    written: int

    def __str__(self):
        return f"{self.location} 2Ch {self.reported:X}h 40h {self.written:X}h"


@dataclass(frozen=True)
class PciFunction:
    """One function as the PCI bus driver's PCI I/O shows it."""
    location: str
    class_code: int  # the dword at 08h: revision, programming interface, sub-class, base class
    command: int
    supported: int
    current: int

    def __str__(self):
        return (f"{self.location} class {self.class_code:X}h command {self.command:X}h "
                f"supported {self.supported:X}h current {self.current:X}h")

    def is_vga(self):
        base_class, sub_class, interface = (self.class_code >> shift & 0xFF for shift in (24, 16, 8))
        return (base_class, sub_class, interface) == (0x03, 0x00, 0x00) or (base_class, sub_class) == (0x00, 0x01)


def battery_warning(ec_read):
    """The text due for the batteries, or None; every register read in its order."""
    classes = []
    for status_register, auth_register in BATTERIES:
        status = ec_read(status_register)
        if not status & BATTERY_PRESENT:
            classes.append(None)
            continue
        auth = ec_read(auth_register)
        if not status & BATTERY_FAILED_AUTHENTICATION:
            classes.append(None)
        else:
            classes.append(UNSUPPORTED_BATTERY_TEXT if auth & UNSUPPORTED_KIND else UNAUTHORISED_BATTERY_TEXT)
    for text in (UNAUTHORISED_BATTERY_TEXT, UNSUPPORTED_BATTERY_TEXT):
        if text in classes:
            return text
    return None


def quoted(text):
    """As the stand-in writes a string: in quotes, with LF, CR, quotes and backslashes escaped."""
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r")
    return f'"{escaped}"'


def show_warning_and_wait(text, keys, trace):
    trace += ["ConOut.ClearScreen(This) -> EFI_SUCCESS", "ConOut.SetAttribute(This, Fh) -> EFI_SUCCESS",
              "ConOut.SetCursorPosition(This, 0h, 0h) -> EFI_SUCCESS",
              f"ConOut.OutputString(This, {quoted(text)}) -> EFI_SUCCESS"]
    for key in keys:
        scan, char = KEYS[key]
        trace += [NO_KEY_YET, f"{KEY_WAIT}EFI_SUCCESS scan {scan:X}h char {char:X}h"]
        if scan == SCAN_ESC:
            return
    raise AssertionError("a warning holds the boot until Esc: the keys must end with it")


def pci_functions_after(functions, graphics_mode):
    """The functions after the handler's register writes and its VGA I/O scan, in the PCI bus driver's order."""
    both_gpus = graphics_mode & 0x03 == 0x03
    after = []
    for function in functions:
        command = function.command
        if function.location in CHIPSET_FUNCTIONS:
            command = CHIPSET_FUNCTION_COMMAND
        elif function.location == DGPU:
            command = command & 0xFFFC if both_gpus else command | 0x0007
        if (function.is_vga() and function.supported & VGA_IO_ATTRIBUTES and
                not function.current & VGA_IO_ATTRIBUTES and command & COMMAND_IO_SPACE):
            command &= ~COMMAND_IO_SPACE
        after.append(replace(function, command=command))
    return after


def dgpu_subsystems_after(functions, graphics_mode, vendor_id):
    """With a discrete GPU, each function that reports another subsystem ID
    is given the build's at 40h; an absent one loses the write."""
    subsystem_id = DGPU_SUBSYSTEM << 16 | vendor_id
    after = []
    for function in functions:
        if graphics_mode & 0x02 and function.reported not in (subsystem_id, ALL_ONES):
            function = replace(function, written=subsystem_id)
        after.append(function)
    return after


def ready_to_boot(boot, graphics_mode, dgpu_id, nvs, ec_read, trace):
    """The handler's effects on the NVS area and the trace, and the warning
    it shows, if any. Dgpu_id: the ID dword of device 0 on the PEG port's
    secondary bus."""
    if graphics_mode & 0x02:
        struct.pack_into("<I", nvs, NVS_DGPU_DEVICE_ID, dgpu_id)
    text = battery_warning(ec_read)
    if text is not None:
        show_warning_and_wait(text, boot.keys, trace)
    return text
