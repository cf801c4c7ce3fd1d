"""Compares what one boot printed with what the driver must have done."""

import difflib
import re
import struct

from expectations import Chosen, hx
from notebook_model import PM_TIMER_PORTS
from serial_records import number

TSC_TOLERANCE = 0.10
SCRIPT_HEADER_SIZE = 13
PANEL_POWER_CONTROL = 0xC7204  # behind the integrated GPU's BAR0

# The serial terminal's control sequences: cursor, colours, clearing.
TERMINAL_CONTROL = re.compile(r"\x1b\[[0-9;=?]*[A-Za-z]")
READY_TO_BOOT_SIGNAL = "@rig ready-to-boot-signal\r\n"
READY_TO_BOOT_RETURNED = "@rig ready-to-boot-returned"


class Failures(list):
    """Failed checks; those of the TSC calibration are kept apart in `timing`."""

    def __init__(self):
        super().__init__()
        self.timing = []

    def expect_equal(self, what, actual, expected):
        if actual != expected:
            self.append(f"{what}: expected {expected!r}, got {actual!r}")

    def expect_bytes(self, what, actual, expected):
        """Byte for byte, naming each byte that differs."""
        if len(actual) != len(expected):
            self.append(f"{what}: expected {len(expected)} bytes, got {len(actual)}")
            return
        for offset, (got, wanted) in enumerate(zip(actual, expected)):
            if got != wanted:
                self.append(f"{what} byte {hx(offset)}: expected {hx(wanted)}, got {hx(got)}")


def check_machine_facts(records, topology, failures):
    """The chipset's registers agree with the q35 profile, QEMU placed the GPUs
    as the board says, and the firmware's SMM side is the one the model knows."""
    profile = records.fields("profile")
    bar = records.fields("mch-pciexbar")
    pmbase = records.fields("lpc-pmbase")
    if profile is None or bar is None or pmbase is None:
        failures.append("the inspection program printed no machine facts")
        return
    profile = dict(zip(profile[1::2], profile[2::2]))
    bar = number(bar[0])
    failures.expect_equal("PCIEXBAR enable bit", bar & 1, 1)
    failures.expect_equal("PCI Express base of the profile vs PCIEXBAR", number(profile["pci-express-base"]),
                          bar & ~0x0FFFFFFF)
    failures.expect_equal("PM timer port of the profile vs PMBASE + 8", number(profile["pm-timer-port"]),
                          pm_timer_port(records))
    failures.expect_equal("0:0.0 through the PCI Express window vs the I/O ports",
                          records.fields("pci-express-window")[1], records.pci_id("0:0.0"))
    failures.expect_equal("something at 0:2.0", records.pci_id("0:2.0") != "FFFFFFFFh", topology.integrated_gpu)
    failures.expect_equal("something at 0:1.0", records.pci_id("0:1.0") != "FFFFFFFFh", topology.peg_gpu)
    if topology.peg_gpu:
        failures.expect_equal("a GPU behind the root port", records.pci_id("1:0.0") not in (None, "FFFFFFFFh"), True)
    facts = records.machine_facts()
    failures.expect_equal("DXE SMM ready-to-lock installed, SMM communication installed",
                          (facts.dxe_smm_ready_to_lock, facts.smm_communication), (True, False))


def matches(actual, expected):
    return expected.matches(actual) if isinstance(expected, Chosen) else actual == expected


def present_entries(actual, expected):
    """The expected entries with each optional one that the recorded trace
    does not show at its place left out."""
    kept = []
    for entry in expected:
        if getattr(entry, "optional", False) and not (len(kept) < len(actual) and matches(actual[len(kept)], entry)):
            continue
        kept.append(entry)
    return kept


def check_trace(records, expected, failures):
    actual = records.trace()
    wanted = present_entries(actual, expected.trace)
    if len(actual) == len(wanted) and all(map(matches, actual, wanted)):
        return
    # A chosen part that matched is shown as recorded, so the diff shows only what differs.
    shown = [actual[i] if i < len(actual) and matches(actual[i], entry) else getattr(entry, "text", entry)
             for i, entry in enumerate(wanted)]
    diff = difflib.unified_diff(shown, actual, "expected", "recorded", lineterm="")
    failures.append("the calls the stand-in recorded differ from the driver's sequence:\n" + "\n".join(diff))


def check_pcd(records, expected, failures):
    actual = {token: hx(value) for token, value in records.pcd().items()}
    for (space, number), value in expected.pcd.items():
        wanted = value if isinstance(value, Chosen) else hx(value)
        got = actual.get((space, number))
        if not matches(got, wanted):
            failures.append(f"PCD token {hx(number)} of the {space or 'default'} token space: "
                            f"expected {getattr(wanted, 'text', wanted)}, got {got}")


def check_variables(records, expected, before, carried_con_out, failures):
    """The variables after the load, and "ConOut" before it (Before) as the
    boot before left it. ("ConErr" cannot exist on OVMF; the trace shows its
    deletion.)"""
    if carried_con_out is not None:
        what = '"ConOut" before the load, as the previous boot left it,'
        failures.expect_equal(f"{what} attributes", before.attributes, carried_con_out.attributes)
        failures.expect_bytes(what, before.data or b"", carried_con_out.data)
    for name, variable in expected.variables.items():
        record = records.variable(name)
        if variable is None:
            failures.expect_equal(f'"{name}"', record.status, "EFI_NOT_FOUND")
        elif record.status != "EFI_SUCCESS":
            failures.append(f'"{name}": expected present, got {record.status}')
        else:
            failures.expect_equal(f'"{name}" attributes', record.attributes, variable.attributes)
            failures.expect_bytes(f'"{name}"', record.data, variable.data)


def check_tsc_table(records, effects, boot, expected, calibration_checked, failures):
    before, after = records.fields("tsc-table-before")[0], effects.fields("tsc-table")[0]
    if not expected.driver_ran:
        failures.expect_equal("TSC table of a driver that never ran", after, before)
        return
    if boot.tsc_table_before:
        failures.expect_equal("TSC table present before the load", before, str(boot.tsc_table_before))
        failures.expect_equal("TSC table left as found", after, str(boot.tsc_table_before))
        return
    failures.expect_equal("TSC table before the load", before, "absent")
    if PM_TIMER_PORTS[boot.driver_image] != pm_timer_port(records):
        # The image waits on a port that does not decode here (it reads
        # FFFFFFFFh): the measurement gives up and publishes nothing.
        failures.expect_equal("TSC table after a measurement on a port that does not decode", after, "absent")
        return
    if after == "absent" or int(after) == 0:
        failures.append(f"no TSC frequency measured: {after}")
        return
    if calibration_checked:
        reference = reference_tsc_hz(records)
        deviation = abs(int(after) - reference) / reference
        if deviation > TSC_TOLERANCE:
            failures.timing.append(f"TSC table {int(after)} Hz is {deviation:.1%} off the guest's own {reference} Hz")


def pm_timer_port(records):
    """Where the virtual chipset decodes the PM timer: PMBASE + 8."""
    return (number(records.fields("lpc-pmbase")[0]) & 0xFF80) + 8


def reference_tsc_hz(records):
    return int(records.fields("tsc-reference")[1])


def firmware_text(serial, start_line, end_line):
    """What the firmware itself printed on the serial port between two of
    the rig's lines, without the terminal's control sequences; None for
    nothing."""
    start = serial.find(start_line)
    end = serial.find(end_line, start)
    if start < 0 or end < 0:
        return None
    lines = TERMINAL_CONTROL.sub("", serial[start:end]).splitlines()
    text = "\n".join(line for line in lines if "@rig " not in line).strip()
    return text or None


def console_text_at_ready_to_boot(serial):
    """What the firmware's serial console showed while the ready-to-boot
    handlers ran, without the terminal's control sequences."""
    start = serial.find(READY_TO_BOOT_SIGNAL)
    end = serial.find(READY_TO_BOOT_RETURNED, start)
    if start < 0 or end < 0:
        return None
    return TERMINAL_CONTROL.sub("", serial[start + len(READY_TO_BOOT_SIGNAL):end])


def check_ready_to_boot(records, expected, serial, failures):
    """The handler returned, the console showed what it drew, and the PCI
    functions and the discrete GPU's subsystem ID are as its rules leave them."""
    failures.expect_equal("ready-to-boot handlers returned", records.has("ready-to-boot-returned"), True)
    failures.expect_equal("the console at ready-to-boot", console_text_at_ready_to_boot(serial),
                          expected.screen_text)
    for what, actual, wanted in (
            ("the PCI functions", records.pci_functions("pci-io"), expected.pci_functions),
            ("the discrete GPU's subsystem ID registers", records.dgpu_subsystems("dgpu-subsystem"),
             expected.dgpu_subsystems)):
        if actual != wanted:
            diff = difflib.unified_diff(list(map(str, wanted)), list(map(str, actual)), "expected", "recorded",
                                        lineterm="")
            failures.append(f"{what} after ready-to-boot differ:\n" + "\n".join(diff))


def check_effects(scenario, boot, expected, records, effects, serial, carried_con_out, failures):
    """What the driver left behind, from Effects, the records printed after it ran."""
    check_tsc_table(records, effects, boot, expected, scenario.checks_tsc_calibration, failures)
    failures.expect_bytes("NVS area", effects.nvs(), expected.nvs)
    failures.expect_equal("CMOS 72h", effects.fields("cmos")[1], hx(expected.cmos))
    check_variables(effects, expected, records.variable("ConOut", "variable-before"), carried_con_out, failures)
    check_pcd(effects, expected, failures)
    failures.expect_bytes("EC register file", effects.ec(), expected.ec)
    if not expected.driver_ran:
        failures.expect_equal("boot script control block of a driver that never ran",
                              effects.fields("boot-script-control"), ["absent"])
    elif expected.boot_script_control is not None:
        failures.expect_bytes("boot script control block", effects.boot_script_control(), expected.boot_script_control)
    if expected.resume_entries is not None:
        check_resume_entries(records, effects, expected.resume_entries, failures)
    if expected.opregion is not None:
        failures.expect_bytes("OpRegion", effects.opregion(), expected.opregion)
    if expected.pci_functions is not None:
        check_ready_to_boot(effects, expected, serial, failures)


def script_entries(table):
    """The entries of a boot script table after its 13-byte header, each
    opened by its opcode and length, up to the terminator if there is one."""
    entries, offset = [], SCRIPT_HEADER_SIZE
    while offset + 3 <= len(table):
        length = table[offset + 2]
        if length < 3:
            break
        entries.append(bytes(table[offset:offset + length]))
        offset += length
    return entries


def entry_target(entry):
    """(opcode, address) of a memory write (address at 11) or read-write (at 7) entry."""
    opcode = int.from_bytes(entry[:2], "little")
    at = {0x0002: 11, 0x0003: 7}.get(opcode)
    return opcode, at is not None and len(entry) >= at + 8 and int.from_bytes(entry[at:at + 8], "little")


def resume_entries(pci_express_base, bar0):
    """The integrated GPU's three entries: its command register, its BAR0 as
    assigned, and bit 3 of the panel power control register behind it."""
    config = pci_express_base + (2 << 15)  # 0:2.0
    bar = bar0 & 0xFFFFFFF0
    return [struct.pack("<HBIIQH", 0x0002, 21, 1, 1, config + 0x04, 0x0006),
            struct.pack("<HBIIQI", 0x0002, 23, 2, 1, config + 0x10, bar),
            struct.pack("<HBIQII", 0x0003, 23, 2, bar + PANEL_POWER_CONTROL, 0x00000008, 0xFFFFFFF7)]


def check_resume_entries(records, effects, wanted, failures):
    """The boot script table holds the driver's three entries, byte for byte
    and in a row, or none of them."""
    profile = records.fields("profile")
    base = number(dict(zip(profile[1::2], profile[2::2]))["pci-express-base"])
    ours = resume_entries(base, number(records.fields("pci-bar0")[1]))
    found = script_entries(effects.boot_script_table())
    targets = {entry_target(entry) for entry in ours}
    touching = [entry for entry in found if entry_target(entry) in targets]
    if not wanted:
        failures.expect_equal("resume entries of 0:2.0 in the boot script table", [e.hex() for e in touching], [])
        return
    runs = [i for i in range(len(found)) if found[i:i + 3] == ours]
    if len(runs) != 1 or len(touching) != 3:
        failures.append("the boot script table does not hold the three resume entries once, in a row: expected "
                        f"{[e.hex() for e in ours]}, table {[e.hex() for e in found]}")


def check_dispatch(scenario, boot, untouched, records, result, carried_con_out, file_name, failures):
    """The DXE core took the volume in and its dispatcher started the driver
    from it in the last Dispatch, or never for a damaged file; while a
    component was held back, the driver touched nothing. Returns the records
    printed after the driver started."""
    plan = boot.dispatch
    failures.expect_equal("DXE services table", records.fields("dxe-services"), ["present"])
    failures.expect_equal("volume read into memory", (records.fields("volume") or [None, None])[1], "EFI_SUCCESS")
    failures.expect_equal("ProcessFirmwareVolume", (records.fields("volume-processed") or [None])[0], plan.processed)
    rounds = records.dispatch_rounds()
    failures.expect_equal("status of each Dispatch", tuple(round.status for round in rounds), plan.dispatched)
    started = [[] for _ in plan.dispatched]
    if plan.starts_driver:
        started[-1] = [file_name]
    failures.expect_equal("images loaded from the volume after each Dispatch",
                          [round.images for round in rounds], started)
    failures.expect_equal("what OVMF printed while it took the volume in and dispatched",
                          firmware_text(result.serial, "@rig volume-processed", "@rig inspect-end"), plan.message)
    if plan.held_back is None:
        return records
    if not records.has("held-back-installed"):
        failures.append(f"the inspection program never had {plan.held_back} installed")
        return None

    held_back = records.until("held-back-installed")
    while_held = Failures()
    check_trace(held_back, untouched, while_held)
    check_effects(scenario, boot, untouched, records, held_back, result.serial, carried_con_out, while_held)
    failures += [f"while {plan.held_back} was held back: {failure}" for failure in while_held]
    failures.expect_equal(f"{plan.held_back} installed after the first Dispatch",
                          records.fields("held-back-installed"), ["EFI_SUCCESS"])
    return records.since("held-back-installed")


# What OVMF's boot manager prints as it starts a boot option.
BOOT_OPTION_START = re.compile(r'BdsDxe: starting (Boot[0-9A-F]{4}) "([^"]*)"')


def check_first_boot_option(serial, failures):
    """The inspection program is the boot manager's first boot option: the
    removable disk's, started before any other."""
    started = [(match.start(), match.group(2).strip()) for match in BOOT_OPTION_START.finditer(serial)]
    inspection = serial.find("@rig inspect-begin")
    if not started or inspection < 0 or not started[0][0] < inspection:
        failures.append(f"the inspection program was not the first boot option started: {started}")
    elif len(started) > 1 and started[1][0] < inspection:
        failures.append(f"another boot option started before the inspection program: {started[1][1]}")
    else:
        failures.expect_equal("the first boot option", started[0][1], "UEFI QEMU HARDDISK QM00001")


def check_boot(scenario, boot, expected, untouched, result, records, carried_con_out, file_name=None):
    """Expected: the driver's effects on this boot; untouched: a boot where
    it never ran; file_name: the name GUID of the driver's firmware file in
    the volume a dispatch boot hands over."""
    failures = Failures()
    if boot.flash is not None and boot.flash.halts_with is not None:
        failures.expect_equal("how the machine ended", result.shutdown_reason, "stopped by the runner")
        failures.expect_equal(f"OVMF printed {boot.flash.halts_with!r}", boot.flash.halts_with in result.serial, True)
        failures.expect_equal("lines of the rig on a boot that stopped in DXE", records.lines, [])
        return failures
    if boot.flash is not None and expected.powers_off:
        # Off in the DXE phase: no boot option ever ran.
        failures.expect_equal("how the machine ended", result.shutdown_reason, "guest-shutdown")
        check_trace(records, expected, failures)
        failures.expect_equal("the first boot option started although the machine should be off",
                              records.has("inspect-begin"), False)
        return failures
    check_machine_facts(records, scenario.topology, failures)
    failures.expect_equal("how the machine ended", result.shutdown_reason, "guest-shutdown")
    if boot.boot_mode is not None:
        failures.expect_equal("boot mode shown to the driver", records.fields("boot-mode")[2:], ["shown", hx(boot.boot_mode)])
    if boot.flash is not None:
        check_first_boot_option(result.serial, failures)
        effects = records
    elif boot.dispatch is None:
        failures.expect_equal("driver image loaded", (records.fields("driver-load") or [None, None])[1], "EFI_SUCCESS")
        effects = records
    else:
        effects = check_dispatch(scenario, boot, untouched, records, result, carried_con_out, file_name, failures)
        if effects is None:
            return failures
    check_trace(effects, expected, failures)

    if expected.powers_off:
        failures.expect_equal("driver entered before the power-off", records.has("driver-starting"), True)
        failures.expect_equal("driver returned although the machine should be off", records.has("driver-entry"), False)
        return failures

    if not records.has("inspect-end"):
        failures.append("the inspection program did not finish")
        return failures
    if boot.dispatch is None and boot.flash is None:
        # A dispatched driver shows its success by staying loaded.
        failures.expect_equal("driver entry point status", (records.fields("driver-entry") or [None])[0], "EFI_SUCCESS")
    check_effects(scenario, boot, expected, records, effects, result.serial, carried_con_out, failures)
    return failures


def check_debug_lines(expected, written, failures):
    """What the driver wrote to the debug UART: lines of printable ASCII, each
    ended by CR LF, among which the expected patterns match in order; with
    nothing expected, not a byte."""
    if not expected:
        failures.expect_equal("bytes written to the debug UART", written, b"")
        return
    text = written.decode("latin-1")
    if not text.endswith("\r\n"):
        failures.append(f"the debug UART's last line has no CR LF: {text[-80:]!r}")
    lines = text.split("\r\n")[:-1] if text.endswith("\r\n") else text.split("\r\n")
    for line in lines:
        if not re.fullmatch(r"[\x20-\x7E]*", line):
            failures.append(f"a debug line with bytes outside printable ASCII: {line!r}")
    position = 0
    for pattern in expected:
        found = next((i for i in range(position, len(lines)) if re.fullmatch(pattern, lines[i])), None)
        if found is None:
            failures.append(f"no debug line matching {pattern!r} after line {position} of {len(lines)}")
            return
        position = found + 1


def size_of_image(image_file):
    """SizeOfImage of a PE32+ image's optional header: 56 bytes into the
    optional header, which follows the PE signature (at e_lfanew) and the
    20-byte file header."""
    with open(image_file, "rb") as image:
        data = image.read(4096)
    pe_signature = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, pe_signature + 4 + 20 + 56)[0]


def check_identity_line(image_file, written, failures):
    """The debug image's identity line gives the size the image takes in
    memory as its own headers say, the size the loader mapped."""
    pattern = (rf"ZorvikPlatformDxe info entry: file GUID [0-9A-F-]{{36}}, image at [0-9A-F]+h, "
               rf"{size_of_image(image_file):X}h bytes")
    if not any(re.fullmatch(pattern, line) for line in written.decode("latin-1").split("\r\n")):
        failures.append(f"no identity line with the image's SizeOfImage: {pattern!r}")


def driver_milliseconds(records):
    """Time inside the driver's entry point, or of the Dispatch that started
    it (which loads the image too), or from flash from its image's load to its
    ready-to-boot registration, the entry's last step; and from flash the
    time of its ready-to-boot handler. By the TSC and the guest's own TSC
    rate: (what, milliseconds) each, as far as the boot shows them."""
    if not records.has("tsc-reference"):
        return []
    rate = reference_tsc_hz(records)
    found = []
    entry = records.fields("driver-entry")
    if entry is not None:
        what = "entry point" if entry[0] != "load-to-registration" else "from load to the ready-to-boot registration"
        found.append((what, int(entry[entry.index("tsc") + 1]) * 1000 / rate))
    else:
        for words in (line.split(" ") for line in reversed(records.lines)):
            if words[0] == "dispatch":
                found.append((f"Dispatch {words[1]}", int(words[words.index("tsc") + 1]) * 1000 / rate))
                break
    handler = records.fields("ready-to-boot-handler")
    if handler is not None:
        found.append(("ready-to-boot handler", int(handler[handler.index("tsc") + 1]) * 1000 / rate))
    return found
