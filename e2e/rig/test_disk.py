"""The FAT test disk of one boot: the rig's images, the driver image (or the
firmware volume holding it) and the startup script that the UEFI shell runs
from it.

The script stores the boot's scenario in the volatile variable "RigScenario"
and the setup variables the boot prepares, loads the stand-in platform, runs
the inspection program (which starts the driver) and powers off.
"""

import os
import shutil
import struct
import uuid

RIG_SCENARIO_GUID = "EBF88FE4-C15F-4884-A538-AA9530184E0C"
RIG_SCENARIO_SIGNATURE = 0x53474952  # "RIGS"
FIRMWARE_BOOT_MODE = 0xFFFFFFFF
MAX_NVS_BYTES = 16
MAX_PCD_TOKENS = 8
MAX_EDID_INSTANCES = 2
MAX_DEVICE_PATH_SIZE = 64
EDID_SIZE = 128

# kRigHeldBack... by the protocol's name.
HELD_BACK_COMPONENTS = {None: 0, "EcAccessProtocol": 1}

STAND_IN_IMAGE = "RigStandInPlatform.efi"
INSPECT_IMAGE = "RigInspect.efi"

# The layout of RIG_SCENARIO in e2e/firmware/rig_scenario.h, packed.
RIG_SCENARIO_FORMAT = ("<II64sBBBBIQQQ256sI" + "HB" * MAX_NVS_BYTES + "I" + "16sIB3xQ" * MAX_PCD_TOKENS + "BBBB" +
                       f"{MAX_DEVICE_PATH_SIZE}s{EDID_SIZE}s" * MAX_EDID_INSTANCES + "BBBB16s")
RIG_SCENARIO_SIZE = struct.calcsize(RIG_SCENARIO_FORMAT)
assert RIG_SCENARIO_SIZE == 1080


def pack_rig_scenario(boot, driver_file_name=None):
    """The boot's RIG_SCENARIO bytes, as the stand-in and the inspection
    program read them; driver_file_name: the name GUID of the driver's
    firmware file in a flash image."""
    registers = bytearray(256)
    for register, value in boot.ec.items():
        registers[register] = value
    nvs = [(offset, value) for offset, value in sorted(boot.nvs_bytes().items())]
    assert len(nvs) <= MAX_NVS_BYTES and len(boot.pcd) <= MAX_PCD_TOKENS
    nvs += [(0, 0)] * (MAX_NVS_BYTES - len(nvs))
    # EFI_GUID in memory: the first three fields little-endian; all zero for the default token space.
    tokens = [(uuid.UUID(space).bytes_le if space else bytes(16), number, width, value)
              for (space, number), (width, value) in boot.pcd.items()]
    tokens += [(bytes(16), 0, 0, 0)] * (MAX_PCD_TOKENS - len(tokens))
    assert len(boot.edid_outputs) <= MAX_EDID_INSTANCES
    outputs = [(output.device_path, output.edid) for output in boot.edid_outputs]
    assert all(len(path) <= MAX_DEVICE_PATH_SIZE and len(edid) == EDID_SIZE for path, edid in outputs)
    # DriverImage holds 32 UCS-2 characters with the terminating NUL.
    assert len(boot.driver_file) < 32, f"{boot.driver_file}: a driver file name has at most 31 characters"
    outputs += [(b"", bytes(EDID_SIZE))] * (MAX_EDID_INSTANCES - len(outputs))
    return struct.pack(
        RIG_SCENARIO_FORMAT,
        RIG_SCENARIO_SIGNATURE, RIG_SCENARIO_SIZE,
        boot.driver_file.encode("utf-16-le").ljust(64, b"\0"),
        boot.switchable_graphics, boot.boot_status_flag, int(boot.power_cycle), boot.cmos_before,
        FIRMWARE_BOOT_MODE if boot.boot_mode is None else boot.boot_mode,
        boot.power_cycle_data, boot.power_cycle_cookie, boot.tsc_table_before,
        bytes(registers),
        len(boot.nvs_bytes()), *[field for pair in nvs for field in pair],
        len(boot.pcd), *[field for token in tokens for field in token],
        len(boot.edid_outputs), int(boot.igd_opregion), int(boot.signal_ready_to_boot), int(boot.dispatch is not None),
        *[field for output in outputs for field in output],
        HELD_BACK_COMPONENTS[boot.dispatch and boot.dispatch.held_back],
        int(boot.flash is not None), int(boot.flash is not None and boot.flash.outputs_at_end_of_dxe),
        int(boot.flash is not None and boot.flash.control_block_from_firmware),
        uuid.UUID(driver_file_name).bytes_le if driver_file_name else bytes(16))


def setvar_line(name, guid, attributes, data):
    """The shell command that stores a variable. The shell's setvar knows
    the attributes non-volatile, boot-service and runtime access."""
    flags = {0x1: "-nv", 0x2: "-bs", 0x4: "-rt"}
    assert attributes & ~0x7 == 0, "setvar stores only NV, BS and RT variables"
    options = " ".join(flag for bit, flag in flags.items() if attributes & bit)
    return f"setvar {name} -guid {guid} {options} ={data.hex().upper()}"


def lay_out_test_disk(disk_dir, boot, stand_in, inspect, driver):
    """Driver: the bytes of the boot's driver file."""
    os.makedirs(disk_dir)
    shutil.copy(stand_in, os.path.join(disk_dir, STAND_IN_IMAGE))
    shutil.copy(inspect, os.path.join(disk_dir, INSPECT_IMAGE))
    with open(os.path.join(disk_dir, boot.driver_file), "wb") as file:
        file.write(driver)
    lines = ["@echo -off",
             setvar_line("RigScenario", RIG_SCENARIO_GUID, 0x2, pack_rig_scenario(boot))]
    lines += [setvar_line(v.name, v.guid, v.attributes, v.data) for v in boot.prepared_variables]
    lines += ["fs0:", f"load {STAND_IN_IMAGE}", INSPECT_IMAGE, "reset -s"]
    with open(os.path.join(disk_dir, "startup.nsh"), "w", newline="") as script:
        script.write("\r\n".join(lines) + "\r\n")


# The fw_cfg files of a boot from flash (e2e/firmware/rig_scenario.h).
RIG_SCENARIO_FW_CFG_FILE = "opt/zorvik/rig-scenario"
SETUP_VARIABLES_FW_CFG_FILE = "opt/zorvik/setup-variables"

# Where the inspection program lies for a boot from flash: the path a
# removable disk's boot option starts, so that it is the first boot option.
REMOVABLE_MEDIA_BOOT_FILE = ("EFI", "BOOT", "BOOTX64.EFI")


def lay_out_flash_boot_disk(disk_dir, inspect):
    """The test disk of a boot from flash: the inspection program alone, as
    the removable media boot file. The scenario comes by fw_cfg."""
    boot_dir = os.path.join(disk_dir, *REMOVABLE_MEDIA_BOOT_FILE[:-1])
    os.makedirs(boot_dir)
    shutil.copy(inspect, os.path.join(boot_dir, REMOVABLE_MEDIA_BOOT_FILE[-1]))


def pack_setup_variables(variables):
    """The RIG_VARIABLE_HEADER records the stand-in stores from flash."""
    records = b""
    for variable in variables:
        name = (variable.name + "\0").encode("utf-16-le")
        records += struct.pack("<16sIII", uuid.UUID(variable.guid).bytes_le, variable.attributes, len(name),
                               len(variable.data)) + name + variable.data
    return records
