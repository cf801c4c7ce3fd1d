"""The road of the panel on one boot: the EDID Discovered output whose device
path names the panel output, its EDID checked and replaced by the built-in
copy for a known panel, the NVS fields, the panel hook and the OpRegion
fields."""

import struct
from dataclasses import dataclass

import device_paths
from panel_tables import (BRIGHTNESS_DUTY, BRIGHTNESS_PERCENT, BUILT_IN_PANELS, EDID_HEADER, EDID_SIZE,
                          PANEL_CLASS_CODE, PANEL_IDENTITY, PANEL_RECORDS, built_in_edid)

# NVS area fields (byte offsets).
NVS_PANEL_INDEX = 0xD12
NVS_PANEL_HOOK_BLOCK = 0xD93
NVS_PANEL_H_ACTIVE = 0xE26
NVS_PANEL_RECORD = 0xE28
NVS_PANEL_EDID = 0xE40

# The OpRegion, 8 KiB in the layout of Intel's IGD OpRegion.
OPREGION_SIZE = 0x2000
OPREGION_TIDX, OPREGION_CLID, OPREGION_CDCK = 0x1A4, 0x1AC, 0x1B0
OPREGION_BCLP, OPREGION_BCLM = 0x310, 0x31C
OPREGION_MAILBOX5, MAILBOX5_SIZE = 0x1C00, 0x400
OPREGION_PHED, OPREGION_BDDC = 0x1C00, 0x1C04
BCLP_FULL_BRIGHTNESS = 0x800000FF
BCLM_VALID = 0x8000

EC_SYSTEM_STATUS = 0x46
LID_OPEN_BIT = 0x04


@dataclass
class EdidOutput:
    """One EDID Discovered instance: its handle's device path and its EDID."""
    device_path: bytes
    edid: bytes


def is_panel_output_address(adr):
    """The panel's output: 80010100h with any port attachment (bits 7:4), or display type 4, internal flat panel."""
    return adr & 0xFFFFFF0F == 0x80010100 or adr & 0x00000F00 == 0x00000400


def names_panel_output(path):
    """Whether a node of any instance is an ACPI _ADR node whose first _ADR is the panel's."""
    for instance in device_paths.instances(path):
        offset = 0
        while offset < len(instance):
            node_type, sub_type, length = struct.unpack_from("<BBH", instance, offset)
            if (node_type, sub_type) == (device_paths.ACPI_DEVICE_PATH, device_paths.ACPI_ADR_DP) and length >= 8:
                if is_panel_output_address(struct.unpack_from("<I", instance, offset + 4)[0]):
                    return True
            offset += length
    return False


def panel_edid(outputs):
    """The EDID of the first output on the panel, in installation order, or None."""
    return next((output.edid for output in outputs if names_panel_output(output.device_path)), None)


# Built-in entries 0-2 are exempt from the resume entries.
FIRST_ENTRY_WITH_RESUME_ENTRIES = 3


def matched_entry(edid):
    """The first built-in entry with the same fourth descriptor, or None."""
    return next((entry for entry in range(len(BUILT_IN_PANELS))
                 if built_in_edid(entry)[PANEL_IDENTITY] == edid[PANEL_IDENTITY]), None)


def bclm_entry(panel_index, level):
    return BCLM_VALID | BRIGHTNESS_PERCENT[level] << 8 | BRIGHTNESS_DUTY[panel_index][level]


def update_opregion(opregion, panel_edid_bytes, panel_index, lid_open):
    opregion[OPREGION_MAILBOX5:OPREGION_MAILBOX5 + MAILBOX5_SIZE] = bytes(MAILBOX5_SIZE)
    struct.pack_into("<I", opregion, OPREGION_PHED, 1)
    opregion[OPREGION_BDDC:OPREGION_BDDC + EDID_SIZE] = panel_edid_bytes
    struct.pack_into("<I", opregion, OPREGION_CLID, 1 if lid_open else 0)
    struct.pack_into("<I", opregion, OPREGION_CDCK, 0)
    struct.pack_into("<I", opregion, OPREGION_TIDX, 0)
    struct.pack_into("<I", opregion, OPREGION_BCLP, BCLP_FULL_BRIGHTNESS)
    for level in range(len(BRIGHTNESS_PERCENT)):
        struct.pack_into("<H", opregion, OPREGION_BCLM + 2 * level, bclm_entry(panel_index, level))


def identify_panel(edid, nvs, graphics_mode, opregion, ec_read, trace):
    """Identification of the found EDID: the NVS area and the OpRegion (a
    bytearray, or None without the protocol) as it leaves them. A panel
    outside the first built-in entries also asks for the integrated GPU's S3
    resume entries: returns whether it does; what becomes of them is the
    boot script table's affair."""
    if edid[:8] != EDID_HEADER or sum(edid) & 0xFF != 0:
        return False
    entry = matched_entry(edid)
    source = edid if entry is None else built_in_edid(entry)
    nvs[NVS_PANEL_EDID:NVS_PANEL_EDID + EDID_SIZE] = source

    index = next((i for i, record in enumerate(PANEL_RECORDS) if record[0] == source[PANEL_CLASS_CODE]), 0)
    nvs[NVS_PANEL_RECORD:NVS_PANEL_RECORD + len(PANEL_RECORDS[index])] = PANEL_RECORDS[index]
    nvs[NVS_PANEL_INDEX] = index
    struct.pack_into("<H", nvs, NVS_PANEL_H_ACTIVE, ((source[58] & 0xF0) << 4) + source[56])
    # The stand-in's hook returns FALSE, so PanelHookFlags stays as it was.
    trace.append(f"PanelPlatformProtocol.ApplyPanelHook(This, 0h, {index:X}h, NVS+{NVS_PANEL_HOOK_BLOCK:X}h) -> 0h")

    # Without the OpRegion protocol the update waits for a later
    # installation, which never comes on these boots.
    if graphics_mode & 0x01 and opregion is not None:
        update_opregion(opregion, source, index, ec_read(EC_SYSTEM_STATUS) & LID_OPEN_BIT)
    return entry is None or entry >= FIRST_ENTRY_WITH_RESUME_ENTRIES
