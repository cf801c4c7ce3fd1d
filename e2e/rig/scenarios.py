"""The rig's scenarios: QEMU's PCI topology as the board, and per boot what
the stand-in platform plays and which setup variables the script prepares.
"""

from dataclasses import dataclass, replace

from device_paths import from_text
from notebook_model import (BOOT_SCRIPT_CONTROL_TOKEN, NOTEBOOK_DRIVER_IMAGE, NVS_DISPLAY_FEATURES, Q35_DEBUG_DRIVER_IMAGE,
                            SA_SETUP_GUID, ZORVIK_CONFIG_GUID, ZORVIK_SCRATCH_DATA_GUID, Boot, Dispatch, Flash,
                            Topology, Variable)
from panel_model import EdidOutput
from panel_tables import built_in_edid, edid_with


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


def sa_setup(primary_display=2):
    """Primary display 2 (the default here): console selection leaves "ConOut" alone."""
    data = pattern(495, 1)
    data[255] = primary_display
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

# An external monitor's output (display type 3) whose EDID is that of a
# built-in panel: taken for the panel, it would give another PanelEdid.
EXTERNAL_OUTPUT = EdidOutput(from_text("PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010300)"), built_in_edid(1))
# Built-in entry 9's panel as its maker ships it: another manufacturer and
# product code and a slower first timing, with the same model text.
KNOWN_PANEL_EDID = edid_with(built_in_edid(9), {8: 0x4C, 9: 0x83, 10: 0x34, 11: 0x12, 54: 0x10, 55: 0x30})
# Entry 0's model text with its two filler bytes swapped is another panel:
# class code 1Eh, 2560 pixels across.
UNKNOWN_PANEL_EDID = edid_with(built_in_edid(0), {124: 0x0A, 125: 0x20, 101: 0x1E, 56: 0x00, 58: 0xA0})

# Battery 1 failed authentication as not genuine (unauthorised), battery 2
# as of an unsupported kind: the unauthorised-battery text wins.
BATTERIES_FAILED = {0x38: 0x88, 0xD1: 0x00, 0x39: 0x88, 0xD2: 0x10}

BOTH_GPUS = Boot(switchable_graphics=1, ec={0x31: 0xC5, 0x46: LID_OPEN}, pcd=PCD_TOKENS, nvs=NVS,
                 prepared_variables=[sa_setup(), zorvik_config(0xA7, 1, 1), zorvik_scratch_data(), lbc(1)])

# The known panel behind an external output, with ready-to-boot: a boot with
# a decision in every part of the driver, for the debug image's lines.
KNOWN_PANEL = Boot(switchable_graphics=1, ec={0x31: 0xC5, 0x46: LID_OPEN}, pcd=PCD_TOKENS, nvs=NVS,
                   edid_outputs=[EXTERNAL_OUTPUT,
                                 EdidOutput(from_text("PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)"),
                                            KNOWN_PANEL_EDID)],
                   igd_opregion=True,
                   prepared_variables=[sa_setup(), zorvik_config(0x02, 1, 1), zorvik_scratch_data(), lbc(1)])

# The lines of the decisions the debug image makes on KNOWN_PANEL with
# ready-to-boot, in this order (others may lie between them). Addresses, the
# TSC rate and the subsystem vendor ID of the build vary; the rest is fixed.
HEX = "[0-9A-F]+h"
KNOWN_PANEL_DEBUG_LINES = tuple(f"ZorvikPlatformDxe {line}" for line in (
    r"info entry: ZorvikPlatformDxe [0-9.]+ build [0-9]+, DEBUG, board profile qemu-q35, "
    r"DgpuSubsystemId 222E[0-9A-F]{4}h",
    rf"info entry: file GUID [0-9A-F-]{{36}}, image at {HEX}, {HEX} bytes",
    rf"info tsc: frequency table installed: {HEX} TSC ticks per second",
    # OVMF installed ready-to-lock before the driver: the table is locked at
    # once, before it holds an entry, and OVMF has no SMM communication.
    r"info s3: DXE SMM ready-to-lock before any entry: no table to close, save or replay",
    r"warning lockbox: save of AEA6B965-DCF5-4311-B4B8-0F12464494D2 not sent: buffer 0h, length 0h: "
    r"the S3 resume lacks the table",
    r"warning lockbox: save of 1810AB4A-2314-4DF6-81EB-67C6EC058591 not sent \(no SMM communication\): "
    r"the S3 resume cannot find the table",
    rf"info s3: control block created at {HEX}, lock notification registered 1",
    r"info main: switchable graphics on \(1h\): 0:2\.0 1234:1111, 0:1\.0 [0-9A-F]{4}:[0-9A-F]{4}: GraphicsMode 13h",
    r'info main: "SaSetup" read: 1EFh bytes',
    r'info main: "ZorvikConfig" read: F2h bytes',
    r'info main: "ZorvikScratchData" read: 31h bytes',
    r'info main: switchable graphics 1h as recorded in "ZorvikConfig" byte 38: no change',
    r'info console: "LBC" byte 4 1h, primary display 2h: no console path, "ConOut" left alone',
    r"info main: CMOS 72h = 12h: display setting 2h, EC 46h Ch, boot status flag 0h",
    r'info main: "LBC" read: 19h bytes',
    r"info panel: PciRoot\(0x0\)/Pci\(0x2,0x0\)/AcpiAdr\(0x80010300\): no panel output",
    r"info panel: PciRoot\(0x0\)/Pci\(0x2,0x0\)/AcpiAdr\(0x80010160\): panel output _ADR 80010160h, "
    r"EDID Discovered of 80h bytes taken",
    r"info panel: EDID bytes 108-125 match built-in entry 9: replaced by it",
    # The panel's resume entries come after the lock: each is refused, and
    # says that the resume will lack it.
    r"warning s3: entry of 21 bytes refused: the table is locked and this is not SMRAM",
    r"warning s3: memory write EfiBootScriptWidthUint16 B0010004h = 0006h not recorded, not restored on resume",
    rf"warning s3: memory write EfiBootScriptWidthUint32 B0010010h = {HEX} not recorded, not restored on resume",
    rf"warning s3: memory read-write EfiBootScriptWidthUint32 {HEX}: OR 00000008h, AND FFFFFFF7h not recorded, "
    r"not restored on resume",
    r"info panel: class code \(byte 101\) 19h: its record 2",
    r"info panel: installed: PanelIndex 2h, PanelHActive 780h, ApplyPanelHook 0h",
    r"info opregion: IGD OpRegion protocol present: updated now",
    r"info main: ready-to-boot handler registered",
    r"info entry: returns EFI_SUCCESS: the driver stays resident",
    r"info ready-to-boot: handler runs: discrete GPU 1, both GPUs 1",
    r"info ready-to-boot: 1:0\.0 subsystem [0-9A-F]{4}:[0-9A-F]{4}: 40h = 222E[0-9A-F]{4}h \([0-9A-F]{4}:222E\)",
    r"info ready-to-boot: DgpuDeviceId = 11111234h \(1234:1111\), read on bus 1h",
    r"info ready-to-boot: both GPUs: 1:0\.0 command 0007h -> 0004h, decoding off",
    r"info battery: battery 1 class 0, battery 2 class 0 \(1 unsupported, 2 unauthorised\): no warning",
))

# The debug image's lines on the same boot from flash: the firmware's control
# block found, the panel awaited at the entry and identified at end-of-DXE,
# when its resume entries go into the open table.
FLASH_KNOWN_PANEL_DEBUG_LINES = tuple(f"ZorvikPlatformDxe {line}" for line in (
    r"info entry: ZorvikPlatformDxe [0-9.]+ build [0-9]+, DEBUG, board profile qemu-q35, "
    r"DgpuSubsystemId 222E[0-9A-F]{4}h",
    rf"info entry: file GUID [0-9A-F-]{{36}}, image at {HEX}, {HEX} bytes",
    rf"info s3: control block found at {HEX} \(PCD 30000h\)",
    r"info panel: waiting for the panel's EDID Discovered instance",
    r"info main: ready-to-boot handler registered",
    r"info entry: returns EFI_SUCCESS: the driver stays resident",
    r"info panel: PciRoot\(0x0\)/Pci\(0x2,0x0\)/AcpiAdr\(0x80010160\): panel output _ADR 80010160h, "
    r"EDID Discovered of 80h bytes taken",
    r"info panel: EDID bytes 108-125 match built-in entry 9: replaced by it",
    r"info s3: memory write EfiBootScriptWidthUint16 B0010004h = 0006h: appended",
    rf"info s3: memory write EfiBootScriptWidthUint32 B0010010h = {HEX}: appended",
    rf"info s3: memory read-write EfiBootScriptWidthUint32 {HEX}: OR 00000008h, AND FFFFFFF7h: appended",
    r"info opregion: IGD OpRegion protocol present: updated now",
    r"info ready-to-boot: handler runs: discrete GPU 1, both GPUs 1",
))

# Damaged firmware files in the q35 image's volume (firmware_volume.DAMAGES)
# and what OVMF does with each: the statuses of ProcessFirmwareVolume and of
# Dispatch. The driver never starts, and Debian's OVMF, a release build,
# prints nothing about any of them.
DAMAGED_VOLUMES = [
    # ProcessFirmwareVolume refuses the whole volume for its one bad file.
    ("header-checksum", "the firmware file's header checksum one too high",
     Dispatch(damage="header-checksum", processed="EFI_VOLUME_CORRUPTED", dispatched=("EFI_NOT_FOUND",))),
    # The file waits for a protocol that never comes.
    ("unknown-protocol", "the dependency expression's first protocol one that nobody installs",
     Dispatch(damage="unknown-protocol", dispatched=("EFI_NOT_FOUND",))),
    # The volume is taken in; Dispatch takes milliseconds over the file, as
    # over a sound one (the other two take a tenth of one), then leaves no
    # image loaded and reports that it started nothing.
    ("truncated-pe32", "the PE32 section cut to half the image",
     Dispatch(damage="truncated-pe32", dispatched=("EFI_NOT_FOUND",))),
]

SCENARIOS = [
    Scenario(
        "both-gpus",
        "Switchable graphics with a GPU at 0:2.0 and one behind the root port at 0:1.0: GraphicsMode 13h, "
        "a TSC table within 10% of the guest's own measurement, CMOS 72h 17h, PCD tokens cleared for LBC 1.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [BOTH_GPUS],
        checks_tsc_calibration=True),
    Scenario(
        "dispatch",
        "The q35 image's firmware volume handed to the DXE core with every protocol of its dependency expression "
        "installed: ProcessFirmwareVolume takes it in, the first Dispatch starts the driver from it, and what the "
        "driver did is what both-gpus checks.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [replace(BOTH_GPUS, dispatch=Dispatch())]),
    Scenario(
        "dispatch-held-back",
        "The stand-in holds the EC access protocol back: the first Dispatch starts nothing and nothing is called "
        "or written; once the stand-in installs it, the second Dispatch starts the driver and both-gpus' checks hold.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [replace(BOTH_GPUS,
                 dispatch=Dispatch(held_back="EcAccessProtocol", dispatched=("EFI_NOT_FOUND", "EFI_SUCCESS")))]),
    *[Scenario(
        f"dispatch-damaged-{name}",
        f"The q35 image's firmware volume with {what}: OVMF answers ProcessFirmwareVolume {plan.processed} and "
        f"Dispatch {plan.dispatched[0]}, the driver never starts and nothing is called or written.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [replace(BOTH_GPUS, dispatch=plan)]) for name, what, plan in DAMAGED_VOLUMES],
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
    Scenario(
        "pm-timer-not-decoding",
        "The notebook's own image with no TSC table: its PM timer port 1808h does not decode on q35 and reads "
        "FFFFFFFFh, so the measurement gives up after 2^32 TSC ticks, no TSC table is installed, and the main "
        "sequence of both-gpus runs on unchanged.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [Boot(switchable_graphics=1, ec={0x31: 0xC5, 0x46: LID_OPEN}, pcd=PCD_TOKENS, nvs=NVS,
              driver_image=NOTEBOOK_DRIVER_IMAGE,
              prepared_variables=[sa_setup(), zorvik_config(0xA7, 1, 1), zorvik_scratch_data(), lbc(1)])]),
    Scenario(
        "known-panel",
        "A built-in panel (entry 9) behind an external output: PanelEdid becomes the built-in block, PanelIndex "
        "2, PanelHActive 1920, and the OpRegion gets the panel, lid and brightness fields; OVMF's ready-to-lock "
        "had the boot script table locked at the start, so the GPU's resume entries are refused.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [KNOWN_PANEL]),
    Scenario(
        "unknown-panel",
        "A panel outside the table, named by display type 4 in the second instance of its path: its own EDID "
        "goes to PanelEdid, class 1Eh gives PanelIndex 1, PanelHActive 2560; the lid is closed for the OpRegion.",
        Topology(integrated_gpu=True, peg_gpu=False),
        [Boot(switchable_graphics=0, ec={0x31: 0xC5, 0x46: LID_CLOSED}, pcd=PCD_TOKENS, nvs=NVS,
              edid_outputs=[EdidOutput(from_text("PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010200),"
                                                 "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x00000410)"),
                                       UNKNOWN_PANEL_EDID)],
              igd_opregion=True,
              prepared_variables=[sa_setup(), zorvik_config(0x04, 0, 0), zorvik_scratch_data(), lbc(0)])]),
    Scenario(
        "console-paths",
        "The integrated GPU as the console (\"LBC\" byte 4 = 0, primary display 4): OVMF's own \"ConOut\" gains "
        "the GPU's path on the first boot; the second boot on the same variable store finds it and writes nothing.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [Boot(switchable_graphics=1, ec={0x31: 0xC5, 0x46: LID_OPEN}, pcd=PCD_TOKENS, nvs=NVS,
              prepared_variables=[sa_setup(4), zorvik_config(0x06, 1, 1), zorvik_scratch_data(), lbc(0)]),
         Boot(switchable_graphics=1, ec={0x31: 0xC5, 0x46: LID_OPEN}, pcd=PCD_TOKENS, nvs=NVS,
              prepared_variables=[])]),
    Scenario(
        "battery-warning",
        "Ready-to-boot signalled with a battery that failed authentication: the unauthorised-battery warning "
        "(screen saved), letters and Enter ignored, Esc through the QEMU monitor ends it; the GPUs' command "
        "registers, DgpuDeviceId and the VGA I/O scan over QEMU's own PCI functions, which turns off the I/O "
        "decoding of a second VGA function that does not own the legacy range.",
        Topology(integrated_gpu=True, peg_gpu=True, second_vga=True),
        [Boot(switchable_graphics=1, ec={0x31: 0xC5, 0x46: LID_OPEN, **BATTERIES_FAILED}, pcd=PCD_TOKENS, nvs=NVS,
              signal_ready_to_boot=True, keys=["a", "ret", "esc"],
              prepared_variables=[sa_setup(), zorvik_config(0x01, 1, 1), zorvik_scratch_data(), lbc(1)])]),
    Scenario(
        "debug-lines",
        "The debug image on known-panel's boot with ready-to-boot, with the debug UART at 3E8h: it does what the "
        "release image does, and writes its decisions there, each a line with CR LF, in the order they are made.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [replace(KNOWN_PANEL, driver_image=Q35_DEBUG_DRIVER_IMAGE, signal_ready_to_boot=True, debug_uart=True,
                 debug_lines=KNOWN_PANEL_DEBUG_LINES)]),
    Scenario(
        "debug-lines-release",
        "The release image on debug-lines' boot, with the same debug UART: it writes not a byte there.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [replace(KNOWN_PANEL, signal_ready_to_boot=True, debug_uart=True, debug_lines=())]),
    Scenario(
        "debug-lines-no-uart",
        "The debug image on debug-lines' boot with nothing at 3E8h (LSR reads FFh): it gives the UART up at its "
        "first read and does what the release image does.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [replace(KNOWN_PANEL, driver_image=Q35_DEBUG_DRIVER_IMAGE, signal_ready_to_boot=True)]),
]

# Boots from flash: the DXE dispatcher starts the stand-in and the driver from
# OVMF's DXE volume, the boot manager brings end-of-DXE, ready-to-lock and
# ready-to-boot (so each such boot has the ready-to-boot handler run), and the
# inspection program is the first boot option.
def from_flash(boot, **flash):
    return replace(boot, signal_ready_to_boot=True, flash=Flash(**flash))


# The power-off scenario's boots: the change recorded and the machine off in
# the DXE phase, then the next boot on the same store, which finds nothing to
# change and writes no variable.
SWITCHABLE_GRAPHICS_TURNED_ON = [
    Boot(switchable_graphics=1, ec={0x31: 0xE5, 0x46: LID_OPEN}, pcd=PCD_TOKENS, nvs=NVS,
         prepared_variables=[sa_setup(), zorvik_config(0x03, 0, 1), zorvik_scratch_data(), lbc(1)]),
    Boot(switchable_graphics=1, ec={0x31: 0xE5, 0x46: LID_OPEN}, pcd=PCD_TOKENS, nvs=NVS, prepared_variables=[])]

SCENARIOS += [
    Scenario(
        "flash-known-panel",
        "known-panel's boot from flash: the driver runs before end-of-DXE with the firmware's own boot script "
        "control block, the panel's outputs come at end-of-DXE with BAR0 assigned and the panel chain runs then, "
        "its three resume entries go into the firmware's open table; ready-to-lock follows, then the handler at the "
        "boot manager's ready-to-boot, then the first boot option.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [from_flash(KNOWN_PANEL)]),
    Scenario(
        "flash-power-off-on-change",
        "power-off-on-change from flash: the change is recorded and the machine turned off while the DXE "
        "dispatcher runs, before end-of-DXE; the next boot finds byte 38 as the state is, writes no variable and "
        "runs through to the first boot option.",
        Topology(integrated_gpu=True, peg_gpu=False),
        [from_flash(boot) for boot in SWITCHABLE_GRAPHICS_TURNED_ON]),
    Scenario(
        "flash-battery-warning",
        "battery-warning from flash: the unauthorised-battery warning at the boot manager's ready-to-boot, "
        "letters and Enter ignored, Esc through the QEMU monitor ends it, before the first boot option starts.",
        Topology(integrated_gpu=True, peg_gpu=True, second_vga=True),
        [from_flash(Boot(switchable_graphics=1, ec={0x31: 0xC5, 0x46: LID_OPEN, **BATTERIES_FAILED}, pcd=PCD_TOKENS,
                         nvs=NVS, keys=["a", "ret", "esc"],
                         prepared_variables=[sa_setup(), zorvik_config(0x01, 1, 1), zorvik_scratch_data(), lbc(1)]))]),
    Scenario(
        "flash-outputs-before-dispatch",
        "The panel's outputs installed before the DXE dispatcher starts the driver, when the PCI BARs are not "
        "assigned yet: the panel chain runs at the driver's entry, reads BAR0 as 0 and records none of the three "
        "resume entries; the rest of it goes on as on known-panel.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [from_flash(KNOWN_PANEL, outputs_at_end_of_dxe=False)]),
    Scenario(
        "flash-control-block-left-to-firmware",
        "known-panel from flash with PCD entry 30000h left to OVMF's database, which does not have it and answers "
        "with a value that is no control block: the driver takes nothing from it and sets nothing, and the boot "
        "reaches the first boot option.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [from_flash(replace(KNOWN_PANEL, pcd={token: value for token, value in PCD_TOKENS.items()
                                              if token != BOOT_SCRIPT_CONTROL_TOKEN}),
                    control_block_from_firmware=False)]),
    Scenario(
        "flash-damaged-truncated-pe32",
        "The driver's firmware file in the flash with its PE32 section cut to half the image, the file's "
        "checksums made right: the DXE core never starts it, nothing is called or written, and the boot goes on "
        "to the first boot option.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [from_flash(BOTH_GPUS, damage="truncated-pe32")]),
    Scenario(
        "flash-damaged-header-checksum",
        "The driver's firmware file in the flash with its header checksum one too high, every other byte sound: "
        "OVMF does not boot at all. It stops in the DXE phase with an invalid-opcode exception before the stand-in "
        "or anything of the rig runs, so the flash writer refuses such a file unless a test asks for it.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [from_flash(BOTH_GPUS, damage="header-checksum",
                    halts_with="!!!! X64 Exception Type - 06(#UD - Invalid Opcode)")]),
    Scenario(
        "flash-debug-lines",
        "The debug image from flash on known-panel's boot, with the debug UART at 3E8h: it does what the release "
        "image does and writes its decisions there, the firmware's control block found and the panel awaited at "
        "the entry, the resume entries appended at end-of-DXE.",
        Topology(integrated_gpu=True, peg_gpu=True),
        [from_flash(replace(KNOWN_PANEL, driver_image=Q35_DEBUG_DRIVER_IMAGE, debug_uart=True,
                            debug_lines=FLASH_KNOWN_PANEL_DEBUG_LINES))]),
]

BY_NAME = {scenario.name: scenario for scenario in SCENARIOS}
