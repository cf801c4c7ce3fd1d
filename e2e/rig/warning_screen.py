"""The user in front of a warning screen: waits until the warning shows,
saves the screen as PNG and types the boot's keys through the QEMU monitor,
one at a time, Esc last."""

import os
import time

# The inspection program announces the signal, then the console shows the
# warning; its last line is the same in both texts.
WARNING_SHOWN = (b"@rig ready-to-boot-signal", b"Press the ESC key to continue.")
# The serial console may show the text before the graphics console has drawn it.
DRAWING_SECONDS = 1.0
KEY_INTERVAL_SECONDS = 0.3
SCREEN_FILE = "warning-screen.png"


def answer_warning(machine, boot, boot_dir):
    """The path of the saved screen, or None when the warning never showed."""
    if not machine.wait_for_serial(*WARNING_SHOWN):
        return None
    time.sleep(DRAWING_SECONDS)
    path = os.path.join(boot_dir, SCREEN_FILE)
    machine.screenshot(path)
    for key in boot.keys:
        time.sleep(KEY_INTERVAL_SECONDS)
        machine.send_key(key)
    return path
