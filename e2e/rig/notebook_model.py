"""What one boot of the driver must do, derived from the boot's inputs by the
rules of the driver's main sequence: the ordered calls the stand-in records,
the NVS area, CMOS 72h, the variables, the PCD tokens, the EC registers, the
boot script control block and the OpRegion afterwards, the PCI functions
after ready-to-boot, and whether the machine powers off.
"""

import re
from dataclasses import dataclass, field, replace
from typing import Optional

from console_model import select_console_output
from expectations import Chosen, hx, with_page_below_4gib
from panel_model import EC_SYSTEM_STATUS, LID_OPEN_BIT, NVS_PANEL_RECORD, OPREGION_SIZE, identify_panel, panel_edid
from panel_tables import PANEL_RECORDS
from ready_to_boot_model import dgpu_subsystems_after, pci_functions_after, ready_to_boot

SA_SETUP_GUID = "72C5E28C-7783-43A1-8767-FAD73FCCAFA4"
ZORVIK_CONFIG_GUID = "2A4DC6B7-41F5-45DD-B46F-2DD334C1CF65"
ZORVIK_SCRATCH_DATA_GUID = "67C3208E-4FCB-498F-9729-0760BB4109A7"
EFI_GLOBAL_VARIABLE = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
POWER_CYCLE_DATA_GUID = "9DB31B4C-F5EF-48BB-942B-181F7E3A3E40"

# PCD tokens: (token space, token number); None is the default token space,
# reached through the token-number interface.
BOOT_SCRIPT_TOKEN_SPACE = "A1AFF049-FDEB-442A-B320-13AB4CB72BBC"
BOOT_SCRIPT_CONTROL_TOKEN = (BOOT_SCRIPT_TOKEN_SPACE, 0x30000)


NV_BS_RT = 0x7
# The buffer the driver reads each setup variable into.
SETUP_VARIABLE_SIZES = {"SaSetup": 495, "ZorvikConfig": 242, "ZorvikScratchData": 49, "LBC": 25}

# NVS area fields (byte offsets) and EC registers the driver touches.
NVS_AREA_SIZE = 4096
NVS_DISPLAY_FEATURES = 0xD10
NVS_DISPLAY_CONTROL_BYTE = 0xD13
NVS_GRAPHICS_MODE = 0xDA9
EC_GRAPHICS_CONTROL = 0x31

# Record 0 of the panel record table: the default PanelRecord.
DEFAULT_PANEL_RECORD = PANEL_RECORDS[0]

# The stand-in's fill of platform memory, one seed per area.
NVS_AREA_FILL_SEED = 1
IGD_OPREGION_FILL_SEED = 2

# The S3 boot script control block: 24 bytes, Locked at offset 20.
BOOT_SCRIPT_CONTROL_SIZE = 24
BOOT_SCRIPT_CONTROL_LOCKED = 20

BOOT_ON_FLASH_UPDATE = 0x12
BOOT_IN_RECOVERY_MODE = 0x20

Q35_DRIVER_IMAGE = "ZorvikPlatformDxeQemuQ35.efi"
NOTEBOOK_DRIVER_IMAGE = "ZorvikPlatformDxe.efi"
# The debug build of the q35 image: the same driver, which writes its
# decisions to the debug UART.
Q35_DEBUG_DRIVER_IMAGE = "ZorvikPlatformDxeQ35Debug.efi"
# The firmware volume the build packs the q35 image in.
Q35_DRIVER_VOLUME = "ZorvikPlatformDxeQemuQ35.fv"
# The port each image reads the ACPI PM timer at (hw/board_profiles/).
PM_TIMER_PORTS = {Q35_DRIVER_IMAGE: 0x608, Q35_DEBUG_DRIVER_IMAGE: 0x608, NOTEBOOK_DRIVER_IMAGE: 0x1808}


@dataclass
class Variable:
    name: str
    guid: str
    data: bytes
    attributes: int = NV_BS_RT


@dataclass
class Topology:
    """QEMU's own PCI devices where the notebook has its GPUs."""
    integrated_gpu: bool  # a VGA function at 0:2.0
    peg_gpu: bool         # a PCI Express root port at 0:1.0 with a GPU below it
    # Another VGA function, at 0:3.0: OVMF leaves the legacy VGA range with
    # the one at 0:2.0 (its PCI I/O attributes show it there only).
    second_vga: bool = False

    def qemu_devices(self):
        devices = ["-vga", "none"]
        if self.integrated_gpu:
            devices += ["-device", "VGA,bus=pcie.0,addr=02.0"]
        if self.peg_gpu:
            devices += ["-device", "pcie-root-port,id=peg,bus=pcie.0,addr=01.0,chassis=1",
                        "-device", "secondary-vga,bus=peg"]
        if self.second_vga:
            devices += ["-device", "VGA,bus=pcie.0,addr=03.0"]
        return devices


@dataclass
class Dispatch:
    """The driver's firmware volume handed to the DXE core, which decides
    from the file's dependency expression when to start it."""
    volume: str = Q35_DRIVER_VOLUME
    # A platform component the stand-in installs only after the first
    # Dispatch, as the stand-in protocol names it.
    held_back: Optional[str] = None
    # A fault made in the volume's firmware file (firmware_volume.DAMAGES).
    damage: Optional[str] = None
    # What OVMF answers: ProcessFirmwareVolume, then each Dispatch.
    processed: str = "EFI_SUCCESS"
    dispatched: tuple = ("EFI_SUCCESS",)
    # What OVMF prints on the serial log while it takes the volume in and
    # dispatches; None: nothing.
    message: Optional[str] = None

    @property
    def starts_driver(self):
        """The last Dispatch starts the driver, unless the file is damaged."""
        return self.damage is None


@dataclass
class Flash:
    """A boot from flash: OVMF's code image with the stand-in's and the
    driver's firmware files in its DXE volume. The DXE dispatcher starts the
    stand-in and then the driver, before end-of-DXE, DXE SMM ready-to-lock and
    the boot manager's ready-to-boot; the inspection program is the first
    boot option."""
    # The graphics driver brings the panel's outputs when the boot manager
    # has connected the root bridges, at end-of-DXE; False: before the driver.
    outputs_at_end_of_dxe: bool = True
    # Token 30000h names the firmware's own control block; False leaves the
    # token to OVMF's database, which does not have it (the boot's PCD
    # database then lacks the entry).
    control_block_from_firmware: bool = True
    # A fault made in the driver's firmware file (firmware_volume.DAMAGES):
    # the DXE core must not start it, and the boot goes on.
    damage: Optional[str] = None
    # What OVMF prints where the damage stops the whole boot instead; the
    # runner ends the machine there.
    halts_with: Optional[str] = None

    @property
    def starts_driver(self):
        return self.damage is None


@dataclass
class Boot:
    """One boot: what the stand-in plays and which variables the script prepares."""
    switchable_graphics: int
    ec: dict
    prepared_variables: list
    boot_status_flag: int = 0
    power_cycle: bool = False
    power_cycle_data: int = 0x5A
    power_cycle_cookie: int = 0x1122334455667788
    pcd: dict = field(default_factory=dict)  # (token space, number) -> (width in bytes, value)
    nvs: dict = field(default_factory=dict)  # offset -> (width in bytes, value)
    boot_mode: Optional[int] = None          # shown to the driver; None: the firmware's own
    tsc_table_before: int = 0                # another component's TSC table; 0: none
    cmos_before: int = 0xFF                  # a value the driver never writes
    driver_image: str = Q35_DRIVER_IMAGE
    edid_outputs: list = field(default_factory=list)  # EdidOutput, installed in this order
    igd_opregion: bool = False
    signal_ready_to_boot: bool = False
    keys: list = field(default_factory=list)  # typed at a warning, by QEMU's key names
    dispatch: Optional[Dispatch] = None       # None: the rig loads and starts driver_image itself
    flash: Optional[Flash] = None             # a boot from flash, driver_image's firmware file in it
    # The machine gets the debug UART of the q35 profile (qemu_machine.py).
    debug_uart: bool = False
    # What the driver writes there: these patterns match lines in this order,
    # others may lie between them; () for nothing at all. None: not checked.
    debug_lines: Optional[tuple] = None

    @property
    def driver_file(self):
        """The file on the test disk the inspection program starts the driver from."""
        return self.driver_image if self.dispatch is None else self.dispatch.volume

    def nvs_bytes(self):
        return {offset + i: (value >> (8 * i)) & 0xFF
                for offset, (width, value) in self.nvs.items() for i in range(width)}

    def nvs_before(self):
        """The stand-in's fill with the boot's bytes laid over it."""
        area = pseudo_random_fill(NVS_AREA_SIZE, NVS_AREA_FILL_SEED)
        for offset, value in self.nvs_bytes().items():
            area[offset] = value
        return area

    def opregion_before(self):
        return pseudo_random_fill(OPREGION_SIZE, IGD_OPREGION_FILL_SEED) if self.igd_opregion else None


def pseudo_random_fill(size, seed):
    """The stand-in's fill of platform memory."""
    area = bytearray(size)
    state = seed
    for offset in range(size):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        area[offset] = (state >> 16) & 0xFF
    return area


@dataclass
class Expected:
    trace: list  # each entry a line, or Chosen
    powers_off: bool
    nvs: Optional[bytes] = None
    cmos: Optional[int] = None
    pcd: dict = field(default_factory=dict)  # values, or Chosen
    ec: Optional[bytes] = None
    variables: dict = field(default_factory=dict)  # name -> Variable, or None when absent
    boot_script_control: Optional[bytes] = None
    opregion: Optional[bytes] = None
    pci_functions: Optional[list] = None  # after ready-to-boot
    dgpu_subsystems: Optional[list] = None  # after ready-to-boot
    screen_text: Optional[str] = None     # what the console shows at ready-to-boot
    driver_ran: bool = True
    # Whether the boot script table holds the integrated GPU's three resume
    # entries; None: not checked.
    resume_entries: Optional[bool] = None


class VariableStore:
    """The variables the driver reads or writes, as OVMF's store holds them
    across the boots of one scenario. "ConOut" is OVMF's own, present at the
    shell; the others exist only where a boot prepared them. "ConErr" never
    exists: OVMF refuses every name under EFI_GLOBAL_VARIABLE that UEFI does
    not define, and UEFI names the error console "ErrOut"."""

    def __init__(self):
        self.variables = {}

    def start_boot(self, firmware_con_out):
        """Takes "ConOut" as the firmware shows it before the load: OVMF's
        boot manager writes it anew on every boot that finds it missing. On a
        boot that follows another, returns the "ConOut" that one left, which
        the firmware must have kept; None on the first boot or after a deletion."""
        carried = self.variables.get("ConOut")
        self.variables["ConOut"] = firmware_con_out
        return carried

    def prepare(self, variables):
        for variable in variables:
            self.variables[variable.name] = variable

    def get(self, name, guid, with_attributes, trace):
        """The driver's read into its buffer for this variable; None when it fails."""
        buffer_size = SETUP_VARIABLE_SIZES[name]
        variable = self.variables.get(name)
        line = f'RT.GetVariable("{name}", {guid}, {"Attributes" if with_attributes else "NULL"}, {hx(buffer_size)}) -> '
        if variable is None or variable.guid != guid:
            trace.append(line + "EFI_NOT_FOUND")
            return None
        if len(variable.data) > buffer_size:
            trace.append(line + f"EFI_BUFFER_TOO_SMALL {hx(len(variable.data))}")
            return None
        trace.append(line + f"EFI_SUCCESS {hx(len(variable.data))}")
        return variable

    def read_con_out(self, trace):
        """The driver's read of "ConOut": its size first, then the value with
        its attributes. These boots keep OVMF's own "ConOut" in place."""
        variable = self.variables.get("ConOut")
        assert variable is not None, 'console selection on a boot without "ConOut"'
        line = f'RT.GetVariable("ConOut", {EFI_GLOBAL_VARIABLE}, '
        size = hx(len(variable.data))
        trace += [line + f"NULL, 0h) -> EFI_BUFFER_TOO_SMALL {size}",
                  line + f"Attributes, {size}) -> EFI_SUCCESS {size}"]
        return variable

    def set(self, variable, trace):
        trace.append(f'RT.SetVariable("{variable.name}", {variable.guid}, {hx(variable.attributes)}, '
                     f'{hx(len(variable.data))}, Data) -> EFI_SUCCESS')
        self.variables[variable.name] = variable

    def delete(self, name, guid, trace):
        found = self.variables.pop(name, None) is not None
        trace.append(f'RT.SetVariable("{name}", {guid}, 0h, 0h, NULL) -> {"EFI_SUCCESS" if found else "EFI_NOT_FOUND"}')

    def driver_variables(self, from_flash=False):
        """The variables the driver reads or writes, as the store holds them;
        None when absent. From flash, OVMF's boot manager writes "ConOut"
        after the driver ran: what the driver did with it shows in the trace."""
        names = SETUP_VARIABLE_SIZES if from_flash else (*SETUP_VARIABLE_SIZES, "ConOut")
        return {name: self.variables.get(name) for name in names}


@dataclass(frozen=True)
class BuildSettings:
    """The settings the driver images were built with, as the build gives them."""
    dgpu_subsystem_vendor_id: int


# The moments of a boot from flash that the stand-in records among the calls.
STAND_IN_STARTED = "event stand-in started"


def driver_image_loaded(file_name):
    return f"event driver image loaded from file {file_name}"


def run_driver(boot, topology, machine, store, build, driver_file_name=None):
    """The driver's main sequence on this boot, and its ready-to-boot handler
    when the boot signals the group; updates the store as the driver would.
    Machine: what the virtual machine reported before the driver ran; build:
    the BuildSettings; driver_file_name: the name GUID of the driver's
    firmware file in a flash image."""
    trace = []
    ec = bytearray(256)
    for register, value in boot.ec.items():
        ec[register] = value
    pcd = {token: value for token, (_, value) in boot.pcd.items()}
    nvs = boot.nvs_before()
    opregion = boot.opregion_before()

    def ec_read(register):
        trace.append(f"EcAccessProtocol.Read(This, {hx(register)}) -> {hx(ec[register])}")
        return ec[register]

    def panel(member, result):
        trace.append(f"PanelPlatformProtocol.{member}(This) -> {hx(result)}")
        return result

    def pcd_get32(number):
        trace.append(f"PcdTokenNumberProtocol.Get32({hx(number)}) -> {hx(pcd[(None, number)])}")
        return pcd[(None, number)]

    def pcd_set(member, number, value):
        trace.append(f"PcdTokenNumberProtocol.{member}({hx(number)}, {hx(value)}) -> EFI_SUCCESS")
        pcd[(None, number)] = value

    if boot.flash is not None:
        trace += [STAND_IN_STARTED, driver_image_loaded(driver_file_name)]

    # The S3 boot script table's control block: created, and its address
    # published, when no other module has done so. From flash the stand-in
    # answers with the firmware's own, or leaves the entry to OVMF's
    # database, which does not have it and answers with a value that is no
    # control block: the driver then records nothing and sets nothing.
    space, number = BOOT_SCRIPT_CONTROL_TOKEN
    call = f"EFI_PCD_PROTOCOL.Get64({space}, {hx(number)}) -> "
    if BOOT_SCRIPT_CONTROL_TOKEN not in pcd:
        trace.append(Chosen(call + "<OVMF's answer> from the firmware",
                            re.compile(re.escape(call) + "[0-9A-F]+h from the firmware")))
    elif boot.flash is not None and boot.flash.control_block_from_firmware:
        trace.append(Chosen(call + "<the firmware's control block>", re.compile(
            re.escape(call) + r"[1-9A-F][0-9A-F]*000h \(the firmware's control block\)")))
        pcd[BOOT_SCRIPT_CONTROL_TOKEN] = Chosen("<the firmware's control block>", re.compile("[1-9A-F][0-9A-F]*000h"))
    else:
        trace.append(call + hx(pcd[BOOT_SCRIPT_CONTROL_TOKEN]))
    if pcd.get(BOOT_SCRIPT_CONTROL_TOKEN) == 0:
        trace.append(with_page_below_4gib(f"EFI_PCD_PROTOCOL.Set64({space}, {hx(number)}, ", ") -> EFI_SUCCESS"))
        pcd[BOOT_SCRIPT_CONTROL_TOKEN] = with_page_below_4gib("")

    # Graphics topology.
    switchable = panel("IsSwitchableGraphics", boot.switchable_graphics)
    if switchable:
        mode = 0x10 | (0x01 if topology.integrated_gpu else 0) | (0x02 if topology.peg_gpu else 0)
        if not topology.peg_gpu:
            control = ec_read(EC_GRAPHICS_CONTROL) & ~0x40 & 0xFF
            trace.append(f"EcAccessProtocol.Write(This, {hx(EC_GRAPHICS_CONTROL)}, {hx(control)}) -> EFI_SUCCESS")
            ec[EC_GRAPHICS_CONTROL] = control
    else:
        mode = 0x01
    nvs[NVS_GRAPHICS_MODE] = mode
    if mode & 0x01:
        nvs[NVS_DISPLAY_FEATURES] |= 0x10
    nvs[NVS_DISPLAY_CONTROL_BYTE] = 0x0F

    # Boot-mode gate and setup variables.
    display_setting = 0
    boot_mode = (0 if boot.boot_mode is None else boot.boot_mode) & 0x3F
    if boot_mode not in (BOOT_ON_FLASH_UPDATE, BOOT_IN_RECOVERY_MODE):
        sa_setup = store.get("SaSetup", SA_SETUP_GUID, False, trace)
        config = sa_setup and store.get("ZorvikConfig", ZORVIK_CONFIG_GUID, True, trace)
        scratch = config and store.get("ZorvikScratchData", ZORVIK_SCRATCH_DATA_GUID, False, trace)
        if scratch:
            display_setting = config.data[14] & 0x0F
            for switch, on in ((1, config.data[52] == 1), (2, config.data[52] == 0)):
                trace.append(f"PanelPlatformProtocol.SetSwitchState(This, {hx(switch)}, {hx(on)}) -> EFI_SUCCESS")
            changed = config.data[38] != switchable
            if changed:
                data = bytearray(config.data)
                data[38] = switchable
                store.set(replace(config, data=bytes(data)), trace)
            select_console_output(sa_setup, store.get("LBC", ZORVIK_CONFIG_GUID, False, trace), store, trace)
            if changed:
                store.delete("ConOut", EFI_GLOBAL_VARIABLE, trace)
                store.delete("ConErr", EFI_GLOBAL_VARIABLE, trace)
                if not boot.power_cycle:
                    trace.append("RT.ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0h)")
                    return Expected(trace=trace, powers_off=True,
                                    variables=store.driver_variables(boot.flash is not None))
                trace.append(f"PowerCycleProtocol.LookupCycleData({POWER_CYCLE_DATA_GUID}) -> "
                             f"{hx(boot.power_cycle_cookie)}, X {hx(boot.power_cycle_data)}")
                trace.append(f"PowerCycleProtocol.RequestPowerCycle(This, 5h, {hx(boot.power_cycle_data)}, "
                             f"{hx(boot.power_cycle_cookie)}) -> EFI_SUCCESS")

    # Boot status byte.
    status = display_setting
    if ec_read(EC_SYSTEM_STATUS) & LID_OPEN_BIT:
        status |= 0x10
    if panel("GetBootStatusFlag", boot.boot_status_flag):
        status |= 0x20

    # PCD values from "LBC".
    lbc = store.get("LBC", ZORVIK_CONFIG_GUID, False, trace)
    if lbc:
        token57, token58 = pcd_get32(57), pcd_get32(58)
        if lbc.data[4] == 1:
            if token57 or token58:
                for number in (57, 58, 56, 55):
                    pcd_set("Set32", number, 0)
        else:
            pcd_set("Set8", 61, 1)

    nvs[NVS_PANEL_RECORD:NVS_PANEL_RECORD + len(DEFAULT_PANEL_RECORD)] = DEFAULT_PANEL_RECORD

    # The panel chain, with the instances installed before the load or, from
    # flash, at end-of-DXE; OVMF has no Legacy BIOS protocol, so the found
    # EDID is the one identified. Without a panel output the driver waits
    # for a later instance, which never comes on these boots.
    from_flash = boot.flash is not None
    if from_flash and boot.flash.outputs_at_end_of_dxe:
        trace.append("event end-of-DXE")
    edid = panel_edid(boot.edid_outputs)
    resume_entries = None
    if edid is not None:
        asked = identify_panel(edid, nvs, mode, opregion, ec_read, trace) and topology.integrated_gpu
        if from_flash and boot.flash.control_block_from_firmware:
            # BAR0 is assigned once the boot manager has connected the root
            # bridges; before that it reads 0 and the driver records none.
            resume_entries = asked and boot.flash.outputs_at_end_of_dxe
    if from_flash and not boot.flash.outputs_at_end_of_dxe:
        trace.append("event end-of-DXE")
    if from_flash:
        trace.append("event DXE SMM ready-to-lock installed")

    screen_text = pci_functions = dgpu_subsystems = None
    if boot.signal_ready_to_boot:
        dgpu_subsystems = dgpu_subsystems_after(machine.dgpu_subsystems, mode, build.dgpu_subsystem_vendor_id)
        if from_flash:
            trace.append("event ready-to-boot")
        screen_text = ready_to_boot(boot, mode, machine.dgpu_id, nvs, ec_read, trace) or ""
        pci_functions = pci_functions_after(machine.pci_functions, mode)
        if from_flash:
            trace.append("event ready-to-boot handler returned")
    if from_flash:
        trace.append("event first boot option started")

    return Expected(trace=trace, powers_off=False, nvs=bytes(nvs), cmos=status, pcd=pcd, ec=bytes(ec),
                    variables=store.driver_variables(from_flash),
                    boot_script_control=None if from_flash else boot_script_control(machine),
                    opregion=opregion and bytes(opregion), pci_functions=pci_functions,
                    dgpu_subsystems=dgpu_subsystems, screen_text=screen_text, resume_entries=resume_entries)


def driver_not_started(boot, store):
    """What a boot shows where the driver never ran: no call, and the
    platform's memory, CMOS, EC, PCD tokens and variables as the stand-in and
    the startup script left them (and no boot script control block). From
    flash the stand-in's trace still shows the boot's moments, but for
    ready-to-boot, which it marks only around the driver's handler."""
    ec = bytearray(256)
    for register, value in boot.ec.items():
        ec[register] = value
    opregion = boot.opregion_before()
    trace = []
    if boot.flash is not None:
        trace = [STAND_IN_STARTED, "event end-of-DXE", "event DXE SMM ready-to-lock installed",
                 "event first boot option started"]
    return Expected(trace=trace, powers_off=False, nvs=bytes(boot.nvs_before()), cmos=boot.cmos_before,
                    pcd={token: value for token, (_, value) in boot.pcd.items()}, ec=bytes(ec),
                    variables=store.driver_variables(boot.flash is not None), opregion=opregion and bytes(opregion),
                    driver_ran=False)


def boot_script_control(machine):
    """The S3 boot script control block the driver created. OVMF installs
    EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL before the shell runs, so the
    notification the driver signals at once locks the table while it is still
    empty: no table was ever allocated, saving one refuses its null base, and
    every entry identification asks for later is refused outside SMRAM. Nor
    does any lock box see a message: OVMF has no SMM communication. On
    firmware with another SMM side the model expects nothing."""
    if not machine.dxe_smm_ready_to_lock or machine.smm_communication:
        return None
    control = bytearray(BOOT_SCRIPT_CONTROL_SIZE)
    control[BOOT_SCRIPT_CONTROL_LOCKED] = 1
    return bytes(control)
