"""The rig's scenarios: QEMU's PCI topology as the board, and per boot what
the stand-in platform plays and which setup variables the script prepares.
"""

from dataclasses import dataclass

from notebook_model import (BOOT_SCRIPT_CONTROL_TOKEN, NOTEBOOK_DRIVER_IMAGE, NVS_DISPLAY_FEATURES, SA_SETUP_GUID,
                            ZORVIK_CONFIG_GUID, ZORVIK_SCRATCH_DATA_GUID, Boot, Topology, Variable)


@dataclass
class Scenario:
    name: str
    description: str
    topology: Topology
    boots: list
    # The driver's TSC calibration is compared with the guest's own
    # measurement; elsewhere only its presence is checked.
    checks_tsc_calibration: bool = False


def pattern(size, seed):
    """Bytes no two variables share, so a byte-exact check sees any mix-up."""
    return bytearray((index * 29 + seed * 101 + 7) & 0xFF for index in range(size))


def sa_setup():
    data = pattern(495, 1)
    data[255] = 2  # primary display 2: console selection leaves "ConOut" alone
    return Variable("SaSetup", SA_SETUP_GUID, bytes(data))


def zorvik_config(display_setting, switchable_state, switch_select):
    data = pattern(242, 2)
    data[14], data[38], data[52] = display_setting, switchable_state, switch_select
    return Variable("ZorvikConfig", ZORVIK_CONFIG_GUID, bytes(data))


def zorvik_scratch_data():
    return Variable("ZorvikScratchData", ZORVIK_SCRATCH_DATA_GUID, bytes(pattern(49, 3)))


def lbc(mode):
    data = pattern(25, 4)
    data[4] = mode
    return Variable("LBC", ZORVIK_CONFIG_GUID, bytes(data))




def pcd_tokens(token57, token58):
    """The notebook's PCD database: tokens 55 to 58 UINT32 and 61 UINT8 of the
    default token space, and the boot script table's control block address,
    not created yet."""
    return {(None, 55): (4, 0x10), (None, 56): (4, 0x20), (None, 57): (4, token57), (None, 58): (4, token58),
            (None, 61): (1, 0x00), BOOT_SCRIPT_CONTROL_TOKEN: (8, 0)}


PCD_TOKENS = pcd_tokens(0x30, 0x40)
PCD_TOKENS_CLEARED = pcd_tokens(0, 0)

# DisplayFeatures with bit 4 clear, so that setting it shows.
NVS = {NVS_DISPLAY_FEATURES: (2, 0x0201)}

LID_OPEN = 0x0C   # EcSystemStatus with bit 2 set
LID_CLOSED = 0x08

SCENARIOS = [
    Scenario(
        "both-gpus",
        "Switchable graphics with a GPU at 0:2.0 and one behind the root port at 0:1.0: GraphicsMode 13h, "
        "a TSC table within 10% of the guest's own measurement, CMOS 72h 17h, PCD tokens cleared for LBC 1.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [Boot(switchable_graphics=1, ec={0x31: 0xC5, 0x46: LID_OPEN}, pcd=PCD_TOKENS, nvs=NVS,
              prepared_variables=[sa_setup(), zorvik_config(0xA7, 1, 1), zorvik_scratch_data(), lbc(1)])],
        checks_tsc_calibration=True),
    Scenario(
        "no-gpus",
        "Switchable graphics and nothing at 0:2.0 or 0:1.0: GraphicsMode 10h, EC register 31h written back "
        "with bit 6 cleared; lid closed and the boot status flag set; LBC 0 sets token 61.",
        Topology(integrated_gpu=False, peg_gpu=False),
        [Boot(switchable_graphics=1, boot_status_flag=1, ec={0x31: 0xC5, 0x46: LID_CLOSED}, pcd=PCD_TOKENS, nvs=NVS,
              prepared_variables=[sa_setup(), zorvik_config(0x05, 1, 0), zorvik_scratch_data(), lbc(0)])]),
    Scenario(
        "power-off-on-change",
        "Switchable graphics turned on since the last change and no power-cycle service: the driver records "
        "the new state and turns the machine off; the next boot on the same store runs straight through.",
        Topology(integrated_gpu=True, peg_gpu=False),
        [Boot(switchable_graphics=1, ec={0x31: 0xE5, 0x46: LID_OPEN}, pcd=PCD_TOKENS, nvs=NVS,
              prepared_variables=[sa_setup(), zorvik_config(0x03, 0, 1), zorvik_scratch_data(), lbc(1)]),
         Boot(switchable_graphics=1, ec={0x31: 0xE5, 0x46: LID_OPEN}, pcd=PCD_TOKENS, nvs=NVS,
              prepared_variables=[])]),
    Scenario(
        "power-cycle-returns",
        "Switchable graphics turned off since the last change, with a power-cycle service that returns: "
        "\"ConOut\" and \"ConErr\" deleted, RequestPowerCycle (This, 5, X, R), and the sequence goes on.",
        Topology(integrated_gpu=False, peg_gpu=True),
        [Boot(switchable_graphics=0, boot_status_flag=1, power_cycle=True, ec={0x31: 0xC5, 0x46: LID_OPEN},
              pcd=PCD_TOKENS_CLEARED, nvs=NVS,
              prepared_variables=[sa_setup(), zorvik_config(0x0E, 1, 2), zorvik_scratch_data(), lbc(1)])]),
    Scenario(
        "boot-mode-gate",
        "The driver is shown boot mode 52h (flash update in the low six bits) with a switchable-graphics "
        "change pending: no setup variable is read, nothing is written, the status byte and PCD step still run.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [Boot(switchable_graphics=1, boot_mode=0x52, ec={0x31: 0xC5, 0x46: LID_OPEN}, pcd=PCD_TOKENS, nvs=NVS,
              prepared_variables=[sa_setup(), zorvik_config(0x07, 0, 1), zorvik_scratch_data(), lbc(1)])]),
    Scenario(
        "missing-variables",
        "The notebook's own image, with a TSC table already installed so that it never reads the notebook's "
        "PM timer port: \"ZorvikScratchData\" and \"LBC\" are missing, so no switch is set and no change is "
        "handled although one is pending, CMOS bits 0-3 stay 0 and no PCD token is read.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [Boot(switchable_graphics=1, ec={0x31: 0xC5, 0x46: LID_OPEN}, pcd=PCD_TOKENS, nvs=NVS,
              tsc_table_before=1_234_567_890, driver_image=NOTEBOOK_DRIVER_IMAGE,
              prepared_variables=[sa_setup(), zorvik_config(0x0B, 0, 1)])]),
]

BY_NAME = {scenario.name: scenario for scenario in SCENARIOS}
