#!/usr/bin/env python3
"""Runs one scenario of the rig: each of its boots on QEMU's q35 machine
under OVMF, one variable store for all of them, and checks what the driver
did against what its main sequence must do with the scenario's inputs.

    run_scenario.py --list
    run_scenario.py --stand-in S.efi --inspect I.efi --driver D.efi [--driver ...] [--volume V.fv ...]
                    --dgpu-subsystem-vendor-id XXXX --runs DIR NAME
    run_scenario.py --s3-sleep S.efi [--firmware-file F.ffs ...] --runs DIR S3-NAME

The S3 scenarios (s3_cycle.py) put the machine to sleep and wake it; those
from flash take the stand-in's and the driver's firmware files.

The driver images are taken with the build settings they were built with
(the build passes them), so that the expectations hold for any product line.

A dispatch scenario puts the driver's firmware volume on the test disk
instead, as the build wrote it or with the damage the scenario names made in
its firmware file.

Everything of a run stays in DIR/NAME (DIR/NAME.again for a second run):
per boot the test disk, the serial log, QEMU's own output and its command
line, and the screen of a warning the boot showed. On a failure the serial
logs are printed too. The flash images of boots from flash stay in
DIR/flash-images, shared by the scenarios that add the same files.
"""

import argparse
import hashlib
import os
import shutil
import sys

import checks
from firmware_volume import FirmwareVolume, damaged_volume
from flash_image import add_dxe_files
from notebook_model import (EFI_GLOBAL_VARIABLE, Q35_DEBUG_DRIVER_IMAGE, Q35_DRIVER_IMAGE, Q35_DRIVER_VOLUME,
                            BuildSettings, Variable, VariableStore, driver_not_started, run_driver)
from qemu_machine import OVMF, OVMF_VARS, QemuMachine, missing_host_tools
from s3_cycle import S3_BY_NAME, S3_SCENARIOS, FlashParts, run_s3_scenario
from scenarios import BY_NAME, SCENARIOS
from serial_records import SerialRecords
from test_disk import (RIG_SCENARIO_FW_CFG_FILE, SETUP_VARIABLES_FW_CFG_FILE, lay_out_flash_boot_disk,
                       lay_out_test_disk, pack_rig_scenario, pack_setup_variables)
from warning_screen import answer_warning

# A boot takes about 10 s on an idle host; the bound leaves room for a loaded one.
BOOT_TIME_BOUND_SECONDS = 60


def firmware_con_out(records):
    """The firmware's "ConOut" before the load, or None."""
    record = records.variable("ConOut", "variable-before")
    if record is None or record.status != "EFI_SUCCESS":
        return None
    return Variable("ConOut", EFI_GLOBAL_VARIABLE, record.data, record.attributes)


def driver_file(boot, images):
    """The bytes of the boot's driver file, and for a firmware volume the
    name GUID of the driver's firmware file in it."""
    with open(images[boot.driver_file], "rb") as file:
        data = file.read()
    if boot.dispatch is None:
        return data, None
    return damaged_volume(data, boot.dispatch.damage), FirmwareVolume(data).file_name()


# The firmware files a flash image gets: the stand-in's, then the driver's.
STAND_IN_FLASH_FILE = "RigStandInFlash.ffs"
FLASH_IMAGES_DIR = "flash-images"
FLASH_DRIVER_FILES = {Q35_DRIVER_IMAGE: "ZorvikPlatformDxeQemuQ35.ffs",
                      Q35_DEBUG_DRIVER_IMAGE: "ZorvikPlatformDxeQ35Debug.ffs"}


def flash_code_image(boot, images, runs_dir, firmware=OVMF):
    """The path of the firmware's code image with the stand-in's and the
    boot's driver file added, and the name GUID of the driver's file. A
    damaged driver file is the q35 volume's file with the damage done
    (firmware_volume.DAMAGES). Scenarios with the same files share one image,
    kept under runs_dir by what went into it; a scenario running alongside
    that writes it too writes the same bytes."""
    with open(images[STAND_IN_FLASH_FILE], "rb") as file:
        stand_in = file.read()
    if boot.flash.damage is None:
        with open(images[FLASH_DRIVER_FILES[boot.driver_image]], "rb") as file:
            driver = file.read()
    else:
        assert boot.driver_image == Q35_DRIVER_IMAGE, "damage is done to the release image's file"
        with open(images[Q35_DRIVER_VOLUME], "rb") as file:
            driver = bytes(FirmwareVolume(damaged_volume(file.read(), boot.flash.damage)).file())
    name = FirmwareVolume.file_name_of(driver)
    with open(firmware.code, "rb") as file:
        code = file.read()
    damaged = (1,) if boot.flash.damage else ()
    key = hashlib.sha256(code + stand_in + driver + bytes(damaged)).hexdigest()[:16]
    code_name = os.path.splitext(os.path.basename(firmware.code))[0]
    path = os.path.join(runs_dir, FLASH_IMAGES_DIR, f"{code_name}.{key}.fd")
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        part = f"{path}.{os.getpid()}"
        with open(part, "wb") as file:
            file.write(add_dxe_files(code, [stand_in, driver], damaged=damaged))
        os.replace(part, path)
    return path, name


def flash_fw_cfg_files(boot, file_name, boot_dir):
    """The (name, path) of the fw_cfg files through which the stand-in in
    flash gets the boot's scenario and setup variables, written to boot_dir."""
    fw_cfg = []
    for name, data in ((RIG_SCENARIO_FW_CFG_FILE, pack_rig_scenario(boot, file_name)),
                       (SETUP_VARIABLES_FW_CFG_FILE, pack_setup_variables(boot.prepared_variables))):
        if data:
            path = os.path.join(boot_dir, name.rsplit("/", 1)[-1] + ".bin")
            with open(path, "wb") as file:
                file.write(data)
            fw_cfg.append((name, path))
    return fw_cfg


def start_flash_boot(boot, images, runs_dir, boot_dir, vars_file, scenario):
    """A QemuMachine booting the flash image, its scenario and setup
    variables handed over by fw_cfg, and the driver file's name GUID."""
    code_image, file_name = flash_code_image(boot, images, runs_dir)
    lay_out_flash_boot_disk(os.path.join(boot_dir, "disk"), images["inspect"])
    fw_cfg = flash_fw_cfg_files(boot, file_name, boot_dir)
    machine = QemuMachine(boot_dir, os.path.join(boot_dir, "disk"), vars_file, scenario.topology.qemu_devices(),
                          BOOT_TIME_BOUND_SECONDS, boot.debug_uart, code_image=code_image, fw_cfg_files=fw_cfg)
    return machine, file_name


def boot_scenario(scenario, images, build, scenario_dir, timing_is_final):
    """Boots the scenario on a fresh variable store: "passed", "failed", or
    "timing" when only the TSC calibration was off."""
    shutil.rmtree(scenario_dir, ignore_errors=True)
    os.makedirs(scenario_dir)
    vars_file = os.path.join(scenario_dir, "OVMF_VARS.fd")
    shutil.copy(OVMF_VARS, vars_file)

    store = VariableStore()
    outcome = "passed"
    for number, boot in enumerate(scenario.boots, start=1):
        boot_dir = os.path.join(scenario_dir, f"boot{number}")
        os.makedirs(boot_dir)
        try:
            if boot.flash is not None:
                machine, file_name = start_flash_boot(boot, images, os.path.dirname(scenario_dir), boot_dir,
                                                      vars_file, scenario)
            else:
                driver, file_name = driver_file(boot, images)
                lay_out_test_disk(os.path.join(boot_dir, "disk"), boot, images["stand-in"], images["inspect"],
                                  driver)
                machine = QemuMachine(boot_dir, os.path.join(boot_dir, "disk"), vars_file,
                                      scenario.topology.qemu_devices(), BOOT_TIME_BOUND_SECONDS, boot.debug_uart)
        except ConnectionError as error:
            with open(os.path.join(boot_dir, "qemu.log")) as log:
                print(f"{scenario.name} boot {number}: {error}\n{log.read()}")
            return "failed"
        if boot.flash is None:
            machine.skip_shell_countdown()
        elif boot.flash.halts_with is not None and machine.wait_for_serial(boot.flash.halts_with.encode()):
            machine.stop()
        screen = answer_warning(machine, boot, boot_dir) if boot.keys else None
        result = machine.wait()

        records = SerialRecords(result.serial)
        carried_con_out = store.start_boot(firmware_con_out(records))
        store.prepare(boot.prepared_variables)
        untouched = driver_not_started(boot, store)
        plan = boot.dispatch or boot.flash
        if plan is not None and not plan.starts_driver:
            expected = untouched
        else:
            expected = run_driver(boot, scenario.topology, records.machine_facts(), store, build, file_name)
        failures = checks.check_boot(scenario, boot, expected, untouched, result, records, carried_con_out,
                                     file_name)
        if boot.debug_lines is not None:
            checks.check_debug_lines(boot.debug_lines, machine.debug_uart_text(), failures)
            if boot.debug_lines:
                checks.check_identity_line(images[boot.driver_image], machine.debug_uart_text(), failures)
        if boot.keys:
            if screen is None:
                failures.append("the warning never showed on the serial console, so no key was typed")
            else:
                print(f"{scenario.name} boot {number}: warning screen saved as {screen}")

        summary = ", ".join([f"{result.seconds:.1f} s"] + [f"{what} {ms:.2f} ms" for what, ms in
                                                          checks.driver_milliseconds(records)])
        print(f"{scenario.name} boot {number}: {summary} ({result.shutdown_reason})")
        if failures or (failures.timing and timing_is_final):
            outcome = "failed"
            print(f"--- serial log of boot {number} ({os.path.join(boot_dir, 'serial.log')}):")
            print(result.serial)
            print(f"--- failed checks of boot {number}:")
            for failure in failures + failures.timing:
                print(f"FAILED {failure}")
            if boot.debug_uart:
                print(f"--- debug UART of boot {number} ({machine.debug_uart_path}):")
                print(machine.debug_uart_text().decode("latin-1"))
        elif failures.timing and outcome == "passed":
            outcome = "timing"
            for failure in failures.timing:
                print(f"off once: {failure}")
    return outcome


def run(scenario, images, build, runs_dir):
    scenario_dir = os.path.join(runs_dir, scenario.name)
    outcome = boot_scenario(scenario, images, build, scenario_dir, timing_is_final=False)
    if outcome == "timing":
        # The driver calibrates over a single millisecond with interrupts on; a
        # host stall of the virtual CPU inside that window moves the result.
        # A wrong calibration is wrong again on a second run.
        print(f"{scenario.name}: booting once more to tell a host stall from a wrong calibration")
        outcome = boot_scenario(scenario, images, build, scenario_dir + ".again", timing_is_final=True)
    return outcome == "passed"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the scenario names and stop")
    parser.add_argument("--stand-in")
    parser.add_argument("--inspect")
    parser.add_argument("--s3-sleep", help="the S3 scenarios' sleep program")
    parser.add_argument("--driver", action="append", default=[], help="a driver image; scenarios name it by file")
    parser.add_argument("--volume", action="append", default=[],
                        help="a firmware volume holding a driver; scenarios name it by file")
    parser.add_argument("--firmware-file", action="append", default=[],
                        help="a firmware file for OVMF's flash: the stand-in's or a driver's, named by file")
    parser.add_argument("--dgpu-subsystem-vendor-id", type=lambda text: int(text, 16),
                        help="the images' ZORVIK_DGPU_SUBSYSTEM_VENDOR_ID, hex digits")
    parser.add_argument("--runs", help="where each run leaves its disks and logs")
    parser.add_argument("scenario", nargs="?", choices=sorted([*BY_NAME, *S3_BY_NAME]))
    arguments = parser.parse_args()
    if arguments.list:
        print("\n".join(scenario.name for scenario in [*SCENARIOS, *S3_SCENARIOS]))
        return 0
    s3 = arguments.scenario in S3_BY_NAME
    if s3 and not (arguments.s3_sleep and arguments.runs and
                   (S3_BY_NAME[arguments.scenario].boot is None or arguments.firmware_file)):
        parser.error("an S3 scenario needs --s3-sleep, --runs and, from flash, the firmware files")
    if not s3 and not (arguments.scenario and arguments.stand_in and arguments.inspect and arguments.driver
                       and arguments.runs and arguments.dgpu_subsystem_vendor_id is not None):
        parser.error("a scenario, the images, their build settings and --runs are needed")
    missing = missing_host_tools()
    if missing:
        print(f"cannot boot the virtual machine, missing: {', '.join(missing)}")
        return 1

    images = {"stand-in": arguments.stand_in, "inspect": arguments.inspect, "s3-sleep": arguments.s3_sleep}
    images.update({os.path.basename(path): path
                   for path in arguments.driver + arguments.volume + arguments.firmware_file})
    if s3:
        flash = FlashParts(code_image=lambda boot, runs_dir, firmware: flash_code_image(boot, images, runs_dir, firmware),
                           fw_cfg_files=flash_fw_cfg_files)
        return 0 if run_s3_scenario(S3_BY_NAME[arguments.scenario], images["s3-sleep"], flash, arguments.runs) else 1
    build = BuildSettings(dgpu_subsystem_vendor_id=arguments.dgpu_subsystem_vendor_id)
    return 0 if run(BY_NAME[arguments.scenario], images, build, arguments.runs) else 1


if __name__ == "__main__":
    sys.exit(main())
