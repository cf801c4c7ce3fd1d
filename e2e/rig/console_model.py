"""Console output selection on one boot: the path list the setup options
choose, each path converted by the firmware and added to "ConOut" as one
more instance unless "ConOut" holds it already."""

from dataclasses import replace

import device_paths

CONSOLE_PATHS = {
    "igd": ["Acpi(PNP0A03,0)/Pci(0x2,0x0)"],
    "peg": ["PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)"],
    "igd-panel": ["Acpi(PNP0A03,0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)"],
    "peg-panel": ["PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)/AcpiAdr(0x80010100)",
                  "PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)/Pci(0x0,0x0)/AcpiAdr(0x80010100)"],
}
# "SaSetup" byte 255, the primary display: 0 or 4 the integrated GPU, 1 the
# discrete one behind the PEG port; any other value names no path.
PRIMARY_DISPLAYS = {0: "igd", 4: "igd", 1: "peg"}
LBC_CONSOLE_ON_PANEL = 1
SA_SETUP_PRIMARY_DISPLAY = 255
LBC_MODE = 4


def chosen_paths(sa_setup, lbc):
    """The texts to add, in order; an unreadable "LBC" names the panel."""
    device = PRIMARY_DISPLAYS.get(sa_setup.data[SA_SETUP_PRIMARY_DISPLAY])
    if device is None:
        return []
    on_panel = lbc is None or lbc.data[LBC_MODE] == LBC_CONSOLE_ON_PANEL
    return CONSOLE_PATHS[device + "-panel" if on_panel else device]


def add_con_out_instance(store, path, trace):
    """One path merged into "ConOut" as the store holds it, OVMF's own value
    being a well-formed path."""
    stored = store.read_con_out(trace)
    if path in device_paths.instances(stored.data):
        return
    store.set(replace(stored, data=device_paths.append_instance(stored.data, path)), trace)


def select_console_output(sa_setup, lbc, store, trace):
    for text in chosen_paths(sa_setup, lbc):
        add_con_out_instance(store, device_paths.from_text(text), trace)
