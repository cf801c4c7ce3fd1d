"""One boot of QEMU's q35 machine under OVMF, headless and time-bounded.

The serial port goes to a file, the QEMU Machine Protocol (QMP) to a UNIX
socket through which the runner sends keys, takes screenshots and learns
how the machine ended (a guest power-off, a guest reset, or the time bound).
"""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
from dataclasses import dataclass

OVMF_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF_VARS_4M.fd"
QEMU = "qemu-system-x86_64"


@dataclass(frozen=True)
class Firmware:
    """The flash code image the machine boots and what the machine needs
    around it."""
    code: str = OVMF_CODE
    machine: str = "q35,accel=tcg"
    options: tuple = ()


OVMF = Firmware()
# OVMF's SMM build keeps its variables in flash that only SMM may write;
# its resume path replays the S3 boot script it saved in SMRAM. The machine
# offers S3 only when told.
OVMF_SMM_WITH_S3 = Firmware(
    code="/usr/share/OVMF/OVMF_CODE_4M.secboot.fd",
    machine="q35,smm=on,accel=tcg",
    options=("-global", "driver=cfi.pflash01,property=secure,value=on", "-global", "ICH9-LPC.disable_s3=0"))

# The UEFI shell counts five seconds down before it runs startup.nsh unless
# a key arrives; the runner presses one as soon as the countdown shows.
SHELL_COUNTDOWN_TEXT = b"startup.nsh"


@dataclass
class BootResult:
    serial: str
    shutdown_reason: str  # "guest-shutdown", "guest-reset", ... or "time-bound"
    seconds: float


class QmpConnection:
    """A QMP client: commands and their replies, events collected on the way."""

    def __init__(self, path, process, deadline):
        self.events = []
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        while True:
            try:
                self.socket.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                if process.poll() is not None or time.monotonic() > deadline:
                    raise ConnectionError("QEMU did not open its QMP socket")
                time.sleep(0.05)
        self.stream = self.socket.makefile("rb")
        self._read_message()  # the greeting
        self.execute("qmp_capabilities")

    def _read_message(self):
        line = self.stream.readline()
        if not line:
            return None
        return json.loads(line)

    def execute(self, command, **arguments):
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        self.socket.sendall(json.dumps(request).encode() + b"\n")
        while True:
            message = self._read_message()
            if message is None:
                raise ConnectionError(f"QEMU closed QMP during {command}")
            if "event" in message:
                self.events.append(message)
            elif "error" in message:
                raise RuntimeError(f"QMP {command}: {message['error']}")
            elif "return" in message:
                return message["return"]

    def drain_events(self):
        """Reads what QEMU sent until it closed the socket."""
        while True:
            try:
                message = self._read_message()
            except (OSError, ValueError):
                return
            if message is None:
                return
            if "event" in message:
                self.events.append(message)

    def close(self):
        self.stream.close()
        self.socket.close()


# The debug image's UART: kDebugUartPort of hw/board_profiles/qemu_q35.h. A
# third 16550, since OVMF makes COM1 and COM2 consoles of its own and would
# mix the shell's output into the driver's lines; this one it leaves alone.
DEBUG_UART_PORT = 0x3E8


class QemuMachine:
    """Starts one boot; `wait` returns its BootResult when the machine is gone.
    With debug_uart, the machine has the debug UART too, and what is written
    to it goes to debug-uart.log in the run directory. Firmware: the build of
    OVMF and the machine it needs; code_image: the flash the machine boots
    instead of that build's own, one with our files added; fw_cfg_files:
    (name, path) of what QEMU hands the firmware there."""

    def __init__(self, run_dir, disk_dir, vars_file, devices, time_bound, debug_uart=False, code_image=None,
                 fw_cfg_files=(), firmware=OVMF):
        self.run_dir = run_dir
        self.serial_path = os.path.join(run_dir, "serial.log")
        self.debug_uart_path = os.path.join(run_dir, "debug-uart.log")
        if debug_uart:
            devices = [*devices, "-chardev", f"file,id=debuguart,path={self.debug_uart_path}",
                       "-device", f"isa-serial,iobase={DEBUG_UART_PORT:#x},irq=5,chardev=debuguart"]
        # A UNIX socket path has room for about 100 bytes, less than a run
        # directory deep in a build tree may need.
        self.qmp_dir = tempfile.mkdtemp(prefix="rig-qmp-")
        self.qmp_path = os.path.join(self.qmp_dir, "qmp.sock")
        command = [
            QEMU,
            "-machine", firmware.machine,
            *firmware.options,
            "-m", "256",
            "-nodefaults",
            "-display", "none",
            "-no-reboot",
            "-drive", f"if=pflash,format=raw,readonly=on,file={code_image or firmware.code}",
            "-drive", f"if=pflash,format=raw,file={vars_file}",
            "-drive", f"format=raw,file=fat:rw:{disk_dir}",
            "-serial", f"file:{self.serial_path}",
            "-qmp", f"unix:{self.qmp_path},server=on,wait=off",
            *devices,
            *[argument for name, path in fw_cfg_files for argument in ("-fw_cfg", f"name={name},file={path}")],
        ]
        with open(os.path.join(run_dir, "qemu-command.txt"), "w") as f:
            f.write(" ".join(command) + "\n")
        self.stopped = False
        self.started = time.monotonic()
        self.deadline = self.started + time_bound
        self.qemu_log = os.path.join(run_dir, "qemu.log")
        with open(self.qemu_log, "wb") as log:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        try:
            self.qmp = QmpConnection(self.qmp_path, self.process, self.deadline)
        except ConnectionError:
            self.process.kill()
            shutil.rmtree(self.qmp_dir, ignore_errors=True)
            raise

    def serial_text(self):
        try:
            with open(self.serial_path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def debug_uart_text(self):
        try:
            with open(self.debug_uart_path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def send_key(self, *keys):
        """Presses and releases the keys together, as QEMU names them ("esc", "ret", "a")."""
        self.qmp.execute("send-key", keys=[{"type": "qcode", "data": key} for key in keys])

    def screenshot(self, path):
        """Saves the screen of the first display as PNG."""
        self.qmp.execute("screendump", filename=path, format="png")

    def wait_for_serial(self, *texts, interval=0.1):
        """Waits until the serial log shows the texts in this order, looking
        every interval seconds; False when the machine stops or the time
        bound runs out first."""
        while True:
            serial, start = self.serial_text(), 0
            for text in texts:
                found = serial.find(text, start)
                if found < 0:
                    break
                start = found + len(text)
            else:
                return True
            if self.process.poll() is not None or time.monotonic() > self.deadline:
                return False
            time.sleep(interval)

    def skip_shell_countdown(self):
        if self.wait_for_serial(SHELL_COUNTDOWN_TEXT):
            self.send_key("ret")

    def status(self):
        """QEMU's run state: "running", "suspended", ..."""
        return self.qmp.execute("query-status")["status"]

    def stop(self):
        """Ends this machine's QEMU, and only it, by its process, once the boot
        has shown what it had to or a bound of the runner's has run out."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            self.stopped = True

    def wait(self):
        reason = "stopped by the runner" if self.stopped else None
        try:
            self.process.wait(timeout=max(0.0, self.deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            reason = "time-bound"
            self.process.kill()
            self.process.wait()
        seconds = time.monotonic() - self.started
        self.qmp.drain_events()
        self.qmp.close()
        shutil.rmtree(self.qmp_dir, ignore_errors=True)
        if reason is None:
            shutdowns = [e for e in self.qmp.events if e["event"] == "SHUTDOWN"]
            reason = shutdowns[-1]["data"].get("reason", "unknown") if shutdowns else "exited"
        serial = self.serial_text().decode("latin-1")
        return BootResult(serial=serial, shutdown_reason=reason, seconds=seconds)


def missing_host_tools():
    """What this host lacks to boot the machine at all."""
    missing = [path for path in (OVMF.code, OVMF_SMM_WITH_S3.code, OVMF_VARS) if not os.path.exists(path)]
    if shutil.which(QEMU) is None:
        missing.append(QEMU)
    return missing
