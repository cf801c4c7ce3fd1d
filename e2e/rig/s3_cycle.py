"""The S3 scenarios: a sleep and a wake of OVMF's SMM build.

The machine boots to the shell, whose startup script runs the sleep program
(RigS3Sleep.efi). It prints 0:2.0's command register and BAR0 and the marker
it wrote at BAR0 + C7204h, names the wake stub as the FACS waking vector and
enters S3. The runner waits for QEMU to report the machine suspended, wakes
it (QMP system_wakeup) and reads the one line the stub writes after the
firmware's resume path has replayed its S3 boot script. Without the driver
nothing of that script restores 0:2.0, so the checks of the wake must fail;
the control run shows that they do.

The runner bounds each phase: the boot to the sleep, the suspend, and the
wake to the stub's report. A machine that does not wake, or wakes into a
stub that says nothing, fails the scenario once its bound has run out; the
runner then ends its own QEMU by process ID and says which of the two it
was.
"""

import os
import shutil
import struct
import time
from dataclasses import dataclass, replace
from typing import Callable, Optional

from notebook_model import Boot, Flash, Topology
from qemu_machine import OVMF_SMM_WITH_S3, OVMF_VARS, QemuMachine
from scenarios import KNOWN_PANEL
from serial_records import SerialRecords, number

SLEEP_IMAGE = "RigS3Sleep.efi"
# The integrated GPU's place: QEMU's VGA, which keeps its video memory behind BAR0.
S3_DEVICES = ("-vga", "none", "-device", "VGA,bus=pcie.0,addr=02.0")

# The shell's countdown and the sleep program take about 5 s on an idle host.
BOOT_TO_SLEEP_BOUND_SECONDS = 60
SUSPEND_BOUND_SECONDS = 10
# A stub that works reports within about 2 s of the wake here.
WAKE_BOUND_SECONDS = 20

# What the driver's resume entries give back to 0:2.0: memory space and bus
# master enable, the BAR0 the boot had, and bit 3 of the panel power control
# register set with every other bit kept.
RESUME_COMMAND = 0x0006
PANEL_POWER_ON = 0x00000008
BAR_ADDRESS_MASK = 0xFFFFFFF0

# How often the runner looks during the sleep and the wake, which it times.
POLL_SECONDS = 0.01

# The checks of the wake, by name.
WAKE_CHECKS = ("command", "bar0", "marker")

# The S3 boot script table (s3/boot_script_format.h): its control block, the
# 13-byte header, entries that each open with opcode and length, and the
# terminator behind the last one once the table is closed.
CONTROL_FORMAT = "<QIHBBIBB2x"
SCRIPT_HEADER_OPCODE, SCRIPT_HEADER_LENGTH = 0x00AA, 13
SCRIPT_TERMINATOR = struct.pack("<HB", 0x00FF, 3)
EFI_BOOT_SCRIPT_MEM_WRITE_OPCODE = 0x0002
EFI_BOOT_SCRIPT_MEM_READ_WRITE_OPCODE = 0x0003
EFI_BOOT_SCRIPT_WIDTH_UINT16, EFI_BOOT_SCRIPT_WIDTH_UINT32 = 1, 2
# 0:2.0's configuration space in q35's PCI Express window
# (kPciExpressBase of hw/board_profiles/qemu_q35.h).
GPU_CONFIG_SPACE = 0xB0000000 + (2 << 15)
PANEL_POWER_CONTROL_OFFSET = 0xC7204


def driver_resume_entries(bar0):
    """The three entries the driver records for a GPU whose BAR0 reads bar0,
    byte for byte."""
    bar = bar0 & BAR_ADDRESS_MASK
    return [
        struct.pack("<HBIIQH", EFI_BOOT_SCRIPT_MEM_WRITE_OPCODE, 21, EFI_BOOT_SCRIPT_WIDTH_UINT16, 1,
                    GPU_CONFIG_SPACE + 0x04, RESUME_COMMAND),
        struct.pack("<HBIIQI", EFI_BOOT_SCRIPT_MEM_WRITE_OPCODE, 23, EFI_BOOT_SCRIPT_WIDTH_UINT32, 1,
                    GPU_CONFIG_SPACE + 0x10, bar),
        struct.pack("<HBIQII", EFI_BOOT_SCRIPT_MEM_READ_WRITE_OPCODE, 23, EFI_BOOT_SCRIPT_WIDTH_UINT32,
                    bar + PANEL_POWER_CONTROL_OFFSET, PANEL_POWER_ON, ~PANEL_POWER_ON & 0xFFFFFFFF),
    ]


def script_entries(table, length):
    """The entries between the header and offset length, or None where
    their lengths do not add up to it."""
    entries, offset = [], SCRIPT_HEADER_LENGTH
    while offset < length:
        size = table[offset + 2] if offset + 3 <= length else 0
        if size < 3 or offset + size > length:
            return None
        entries.append(table[offset:offset + size])
        offset += size
    return entries


def boot_script_failures(control_bytes, table, bar0):
    """What is wrong with the table the resume path replays, against the
    driver's three entries after the platform's own, in order."""
    if len(control_bytes) != struct.calcsize(CONTROL_FORMAT):
        return ["the sleep program found no boot script control block"]
    base, length, pages, _, _, _, locked, _ = struct.unpack(CONTROL_FORMAT, control_bytes)
    failures = []
    if locked != 1:
        failures.append(f"the control block is not locked after ready-to-lock (Locked {locked})")
    if base == 0 or len(table) != length + len(SCRIPT_TERMINATOR):
        return failures + [f"the table at {base:X}h of {length} bytes in {pages} pages: {len(table)} bytes printed"]
    opcode, header_length, total = struct.unpack_from("<HB2xI", table)
    if (opcode, header_length) != (SCRIPT_HEADER_OPCODE, SCRIPT_HEADER_LENGTH):
        failures.append(f"the table's header: opcode {opcode:04X}h length {header_length}")
    if total != length + len(SCRIPT_TERMINATOR):
        failures.append(f"the header's TotalLength {total}, not ScriptLength + 3 = {length + 3}")
    if table[length:] != SCRIPT_TERMINATOR:
        failures.append(f"no terminator at ScriptLength {length}: {table[length:].hex()}")
    entries = script_entries(table, length)
    if entries is None:
        return failures + ["the entries' lengths do not add up to ScriptLength"]
    ours = driver_resume_entries(bar0)
    starts = [i for i in range(len(entries)) if entries[i:i + len(ours)] == ours]
    if len(starts) != 1:
        failures.append(f"the driver's three entries appear {len(starts)} times in order among the "
                        f"{len(entries)} entries: {[entry.hex() for entry in entries]}")
    elif starts[0] == 0:
        failures.append("no entry of the platform's stands before the driver's")
    return failures


@dataclass(frozen=True)
class S3Scenario:
    name: str
    description: str
    # What the stand-in plays, from the flash with the driver; None: OVMF's
    # own code image, without either.
    boot: Optional[Boot] = None
    topology: Optional[Topology] = None
    # Whether the runner wakes the machine once it is suspended.
    wake: bool = True
    # The sleep program names a waking vector that halts without a word.
    silent_stub: bool = False
    wake_bound: float = WAKE_BOUND_SECONDS
    # The wake checks that must fail; a scenario with the driver expects none.
    failing_checks: tuple = ()
    # The runner's own failure the scenario must end in, instead of a report:
    # "not-woken" (QEMU still reports the machine suspended) or "stub-silent".
    runner_failure: Optional[str] = None


S3_SCENARIOS = [
    S3Scenario("s3-resume-entries",
               "known-panel's boot from the SMM build's flash: the driver's three entries stand after the platform's "
               "in the table its resume path replays, closed at ready-to-lock, and after the wake 0:2.0 decodes "
               "its BAR0 of the boot again and the panel power bit is set in the marker",
               boot=replace(KNOWN_PANEL, signal_ready_to_boot=True, flash=Flash()),
               topology=Topology(integrated_gpu=True, peg_gpu=True)),
    S3Scenario("s3-control",
               "no driver: the resume path leaves 0:2.0 as the wake reset it, so every wake check fails",
               failing_checks=WAKE_CHECKS),
    S3Scenario("s3-not-woken",
               "the runner never wakes the machine: the scenario fails within the wake bound",
               wake=False, wake_bound=8, runner_failure="not-woken"),
    S3Scenario("s3-silent-stub",
               "the machine wakes into a stub that halts at once: the scenario fails within the wake bound",
               silent_stub=True, wake_bound=8, runner_failure="stub-silent"),
]
S3_BY_NAME = {scenario.name: scenario for scenario in S3_SCENARIOS}


@dataclass
class SleepRecord:
    command: int
    bar0: int
    marker_address: int
    marker_written: int
    marker_read: int


@dataclass
class WakeRecord:
    command: int
    bar0: int
    marker: int


def sleep_record(records):
    gpu, marker = records.fields("s3-gpu"), records.fields("s3-marker")
    if gpu is None or marker is None or not records.has("s3-sleep"):
        return None
    fields = dict(zip(gpu[1::2], gpu[2::2]))
    marker_fields = dict(zip(marker[0::2], marker[1::2]))
    return SleepRecord(command=number(fields["command"]), bar0=number(fields["bar0"]),
                       marker_address=number(marker_fields["address"]),
                       marker_written=number(marker_fields["written"]), marker_read=number(marker_fields["read"]))


def wake_record(records):
    fields = records.fields("s3-wake")
    if fields is None:
        return None
    values = dict(zip(fields[0::2], fields[1::2]))
    return WakeRecord(command=number(values["command"]), bar0=number(values["bar0"]),
                      marker=number(values["marker"]))


def wake_failures(sleep, wake):
    """The wake checks that fail, by name, each with what was found."""
    failures = {}
    if wake.command != RESUME_COMMAND:
        failures["command"] = f"0:2.0's command register after the wake: {wake.command:04X}h, not {RESUME_COMMAND:04X}h"
    if wake.bar0 != sleep.bar0:
        failures["bar0"] = f"0:2.0's BAR0 after the wake: {wake.bar0:08X}h, not {sleep.bar0:08X}h as at boot"
    expected = (sleep.marker_written & ~PANEL_POWER_ON & 0xFFFFFFFF) | PANEL_POWER_ON
    if wake.marker != expected:
        failures["marker"] = (f"the dword at {sleep.marker_address:08X}h after the wake: {wake.marker:08X}h, "
                              f"not {expected:08X}h")
    return failures


@dataclass(frozen=True)
class FlashParts:
    """How the runner builds a boot from flash: code_image(boot, scenario_dir,
    firmware) gives the code image's path and the driver file's name GUID,
    fw_cfg_files(boot, file_name, boot_dir) what QEMU hands the stand-in."""
    code_image: Callable
    fw_cfg_files: Callable


def lay_out_s3_disk(disk_dir, scenario, sleep_image):
    os.makedirs(disk_dir)
    shutil.copy(sleep_image, os.path.join(disk_dir, SLEEP_IMAGE))
    command = SLEEP_IMAGE + (" silent-stub" if scenario.silent_stub else "")
    # The shell goes on to power off only when the program returned: a step of it failed.
    lines = ["@echo -off", "fs0:", command, "reset -s"]
    with open(os.path.join(disk_dir, "startup.nsh"), "w", newline="") as script:
        script.write("\r\n".join(lines) + "\r\n")


def wait_for_status(machine, status, bound):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        if machine.process.poll() is not None:
            return False
        if machine.status() == status:
            return True
        time.sleep(POLL_SECONDS)
    return False


@dataclass
class Cycle:
    """One boot's way through the sleep and the wake, with its wall times."""
    failure: Optional[str] = None  # the runner's own: "no-sleep", "no-suspend", "not-woken", "stub-silent"
    to_sleep: Optional[float] = None    # from QEMU's start to the sleep program's last line
    suspend: Optional[float] = None     # from that line to QEMU reporting the machine suspended
    wake: Optional[float] = None        # from system_wakeup (or the suspend) to the stub's line
    ended_after: Optional[float] = None  # from the wake, or the suspend, to the runner's end of QEMU


def run_cycle(machine, scenario):
    cycle = Cycle()
    machine.skip_shell_countdown()
    if not machine.wait_for_serial(b"@rig s3-sleep ", b"\r\n", interval=POLL_SECONDS):
        cycle.failure = "no-sleep"
        return cycle
    slept = time.monotonic()
    cycle.to_sleep = slept - machine.started
    if not wait_for_status(machine, "suspended", SUSPEND_BOUND_SECONDS):
        cycle.failure = "no-suspend"
        machine.stop()
        return cycle
    suspended = time.monotonic()
    cycle.suspend = suspended - slept
    if scenario.wake:
        machine.qmp.execute("system_wakeup")
    woken = time.monotonic()
    machine.deadline = min(machine.deadline, woken + scenario.wake_bound)
    reported = machine.wait_for_serial(b"@rig s3-wake ", b"\r\n", interval=POLL_SECONDS)
    if reported:
        cycle.wake = time.monotonic() - woken
    else:
        still_asleep = machine.process.poll() is None and machine.status() == "suspended"
        cycle.failure = "not-woken" if still_asleep else "stub-silent"
    machine.stop()
    cycle.ended_after = time.monotonic() - woken
    return cycle


RUNNER_FAILURES = {
    "no-sleep": "the sleep program never reached its sleep line",
    "no-suspend": f"QEMU did not report the machine suspended within {SUSPEND_BOUND_SECONDS} s",
    "not-woken": "the machine did not wake: QEMU still reports it suspended",
    "stub-silent": "the machine woke, but the stub reported nothing",
}


def scenario_failures(scenario, cycle, result, records):
    """What this run shows against what the scenario must show."""
    failures = []
    if scenario.runner_failure is not None:
        if cycle.failure != scenario.runner_failure:
            found = RUNNER_FAILURES.get(cycle.failure, "the stub reported")
            failures.append(f"expected: {RUNNER_FAILURES[scenario.runner_failure]}; found: {found}")
        elif cycle.ended_after is None or cycle.ended_after > scenario.wake_bound + 5:
            failures.append(f"the runner ended QEMU {cycle.ended_after} s after the wake, past its bound "
                            f"of {scenario.wake_bound} s")
        elif result.shutdown_reason != "stopped by the runner":
            failures.append(f"QEMU ended as {result.shutdown_reason}, not stopped by the runner")
        return failures
    if cycle.failure is not None:
        return [RUNNER_FAILURES[cycle.failure]]
    sleep, wake = sleep_record(records), wake_record(records)
    if sleep is None or wake is None:
        return ["the sleep program's or the stub's line cannot be read"]
    if sleep.marker_read != sleep.marker_written:
        failures.append(f"the marker did not hold before the sleep: read {sleep.marker_read:08X}h")
    if sleep.bar0 & BAR_ADDRESS_MASK == 0:
        failures.append("0:2.0's BAR0 was not assigned at the sleep")
    if scenario.boot is not None:
        failures += boot_script_failures(records.bytes_of("s3-boot-script-control"), records.bytes_of("s3-boot-script"),
                                         sleep.bar0)
    found = wake_failures(sleep, wake)
    for name in WAKE_CHECKS:
        if name in scenario.failing_checks and name not in found:
            failures.append(f"the {name} check holds where it must fail")
        elif name not in scenario.failing_checks and name in found:
            failures.append(found[name])
    return failures


def run_s3_scenario(scenario, sleep_image, flash, runs_dir):
    """Boots the scenario once; True when it shows what it must."""
    scenario_dir = os.path.join(runs_dir, scenario.name)
    shutil.rmtree(scenario_dir, ignore_errors=True)
    boot_dir = os.path.join(scenario_dir, "boot1")
    os.makedirs(boot_dir)
    vars_file = os.path.join(scenario_dir, "OVMF_VARS.fd")
    shutil.copy(OVMF_VARS, vars_file)
    lay_out_s3_disk(os.path.join(boot_dir, "disk"), scenario, sleep_image)
    code_image, fw_cfg, devices = None, (), list(S3_DEVICES)
    if scenario.boot is not None:
        code_image, file_name = flash.code_image(scenario.boot, scenario_dir, OVMF_SMM_WITH_S3)
        fw_cfg = flash.fw_cfg_files(scenario.boot, file_name, boot_dir)
        devices = scenario.topology.qemu_devices()
    try:
        machine = QemuMachine(boot_dir, os.path.join(boot_dir, "disk"), vars_file, devices,
                              BOOT_TO_SLEEP_BOUND_SECONDS, code_image=code_image, fw_cfg_files=fw_cfg,
                              firmware=OVMF_SMM_WITH_S3)
    except ConnectionError as error:
        print(f"{scenario.name}: {error}")
        return False
    cycle = run_cycle(machine, scenario)
    result = machine.wait()
    records = SerialRecords(result.serial)
    failures = scenario_failures(scenario, cycle, result, records)

    def seconds(value):
        return "-" if value is None else f"{value:.3f} s"
    s3_cycle = None if cycle.wake is None else cycle.suspend + cycle.wake
    print(f"{scenario.name}: S3 cycle {seconds(s3_cycle)}: from the sleep line to the suspend "
          f"{seconds(cycle.suspend)}, from system_wakeup to the stub's line {seconds(cycle.wake)}; "
          f"to the sleep line {seconds(cycle.to_sleep)}, QEMU ended {seconds(cycle.ended_after)} after the wake "
          f"({result.shutdown_reason}), {result.seconds:.1f} s in all")
    if cycle.failure is not None:
        print(f"{scenario.name}: {RUNNER_FAILURES[cycle.failure]}")
    wake = wake_record(records)
    if wake is not None and scenario.failing_checks:
        for failure in wake_failures(sleep_record(records), wake).values():
            print(f"{scenario.name}: fails as it must: {failure}")
    if failures:
        print(f"--- serial log ({os.path.join(boot_dir, 'serial.log')}):")
        print(result.serial)
        for failure in failures:
            print(f"FAILED {failure}")
    return not failures
