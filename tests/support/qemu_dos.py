#!/usr/bin/env python3
"""Runs the test DOS (tools/minidos) in QEMU's isapc machine and takes its results apart.

    qemu_dos.py --floppy IMG --run-list FILE --out DIR [--cpu 486|pentium]
                [--com1 LINE] [--com2 LINE] [--key KEY@WHEN ...] [--uart-trace]
                [--timeout SECONDS] [--rtc-base YYYY-MM-DDTHH:MM:SS]

The floppy is copied and the run list added to the copy as RUNLIST.TXT. LINE is a QEMU
character device such as tcp:127.0.0.1:PORT (default null). Each --key is typed through
QEMU's monitor (sendkey, so it travels the 8042 and the BIOS's INT 09h) once WHEN has come,
and after the keys before it:

    run:N              command N of the run list has begun
    file:NAME:TEXT     what programs wrote to NAME (CON for the console) contains TEXT
    host:PATH:TEXT     the host file PATH (a modem's trace, say) contains TEXT

The machine's clock (its RTC, from which the BIOS sets its tick count at boot) starts at
--rtc-base, never at the host's time, so that no run depends on the hour it is made at.

\\r and \\n in TEXT stand for CR and LF. What the run leaves in DIR:

    NAME         every file the programs wrote, put together from the debug console
    CON          everything written to the console through DOS
    CODES        "N CODE COMMAND" for each command of the run list
    SCREEN.N     the text screen after program N: 25 lines without trailing blanks, then
                 "CURSOR ROW COLUMN"
    UNKNOWN      the INT 21h calls the test DOS does not have, one AX a line
    UART         with --uart-trace, every write to a UART register: "SECONDS N PORT VALUE",
                 the time on the host's clock, N the command of the run list that was
                 running (0 between commands), the port and the value in hexadecimal
    debugcon.log, qemu.log   the raw debug console and QEMU's own messages

Exit status 0 when the run list went through and QEMU ended by isa-debug-exit; otherwise 1,
with the reason on standard error.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import time

# isa-debug-exit ends QEMU with status value * 2 + 1; the kernel writes 0 after its run list.
RUN_LIST_DONE_STATUS = 1
SCREEN_ROWS = 25
SCREEN_COLUMNS = 80
POLL_SECONDS = 0.02
# Midday: far from the hours where SeaBIOS's tick count goes wrong (past 21:50:35) and from
# midnight, which the tests that want it reach by setting the tick count.
DEFAULT_RTC_BASE = "2026-12-24T12:00:00"


class DebugConsole:
    """Takes the kernel's records apart as they arrive (tools/minidos/debug_console.h)."""

    def __init__(self):
        self.pending = b""
        self.files = {}
        self.runs = []  # [number, command, code or None]
        self.screens = {}
        self.unknown = []
        self.errors = []
        self.done = False

    def feed(self, data):
        self.pending += data
        while self._take_record():
            pass

    def _take_record(self):
        end = self.pending.find(b"\n")
        if end < 0:
            return False
        header = self.pending[:end].decode("latin-1")
        words = header.split(" ")
        kind = words[0]
        body_at = end + 1
        if kind == "#WRITE":
            name, position, count = words[1], int(words[2]), int(words[3])
            if len(self.pending) < body_at + count:
                return False
            self._write(name, position, self.pending[body_at:body_at + count])
            body_at += count
        elif kind == "#SCREEN":
            size = SCREEN_ROWS * (SCREEN_COLUMNS + 1)
            cursor_end = self.pending.find(b"\n", body_at + size)
            if cursor_end < 0:
                return False
            rows = self.pending[body_at:body_at + size].decode("cp437").split("\n")[:SCREEN_ROWS]
            cursor = self.pending[body_at + size:cursor_end].decode("latin-1")
            text = "".join(row.replace("\0", " ").rstrip() + "\n" for row in rows)
            self.screens[int(words[1])] = text + cursor.replace("#CURSOR", "CURSOR") + "\n"
            body_at = cursor_end + 1
        elif kind == "#CREATE":
            self.files[words[1]] = bytearray()
        elif kind == "#RUN":
            self.runs.append([int(words[1]), " ".join(words[2:]), None])
        elif kind == "#EXIT":
            for run in self.runs:
                if run[0] == int(words[1]):
                    run[2] = int(words[2])
        elif kind == "#UNKNOWN":
            self.unknown.append(words[1])
        elif kind == "#ERROR":
            self.errors.append(header[len("#ERROR "):])
        elif kind == "#DONE":
            self.done = True
        self.pending = self.pending[body_at:]
        return True

    def _write(self, name, position, data):
        content = self.files.setdefault(name, bytearray())
        if len(content) < position:
            content.extend(b"\0" * (position - len(content)))
        content[position:position + len(data)] = data

    def started(self, number):
        return any(run[0] >= number for run in self.runs)


def unescape(text):
    return text.replace("\\r", "\r").replace("\\n", "\n").encode("latin-1")


class KeyPlan:
    """The keys to type, each once its condition has come."""

    def __init__(self, requests):
        self.keys = []
        for request in requests:
            key, _, when = request.partition("@")
            kind, _, argument = when.partition(":")
            if kind == "run":
                self.keys.append((key, kind, int(argument), None))
            elif kind in ("file", "host"):
                name, _, text = argument.partition(":")
                self.keys.append((key, kind, name, unescape(text)))
            else:
                raise SystemExit(f"qemu_dos.py: --key {request}: WHEN is run:, file: or host:")

    def due(self, console):
        if not self.keys:
            return None
        key, kind, argument, text = self.keys[0]
        if kind == "run":
            ready = console.started(argument)
        elif kind == "file":
            ready = text in console.files.get(argument, b"")
        else:
            try:
                with open(argument, "rb") as handle:
                    ready = text in handle.read()
            except OSError:
                ready = False
        if not ready:
            return None
        self.keys.pop(0)
        return key


class Monitor:
    """QEMU's human monitor on a Unix socket."""

    def __init__(self, path):
        self.path = path
        self.sock = None

    def send(self, command):
        if self.sock is None:
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            for _ in range(100):
                try:
                    self.sock.connect(self.path)
                    break
                except OSError:
                    time.sleep(POLL_SECONDS)
            self.sock.setblocking(False)
        self.sock.sendall(command.encode() + b"\n")

    def drain(self):
        if self.sock is None:
            return
        try:
            while self.sock.recv(4096):
                pass
        except (BlockingIOError, OSError):
            pass


PORT_WRITE = re.compile(
    rb"@(\d+\.\d+):memory_region_ops_write .* addr 0x([0-9a-f]+) value 0x([0-9a-f]+) "
    rb"size 1 name '(serial|isa-debugcon)'")


def write_uart_trace(trace_path, out_path):
    """The UART writes from QEMU's trace of port writes. The debug console's bytes are in the
    same trace, in order, so they tell which command each write belongs to."""
    console = DebugConsole()
    with open(trace_path, "rb") as trace, open(out_path, "w") as out:
        for line in trace:
            match = PORT_WRITE.search(line)
            if not match:
                continue
            port, value = int(match.group(2), 16), int(match.group(3), 16)
            if match.group(4) == b"isa-debugcon":
                console.feed(bytes([value]))
                continue
            running = [run[0] for run in console.runs if run[2] is None]
            out.write(f"{match.group(1).decode()} {running[-1] if running else 0} "
                      f"{port:03X} {value:02X}\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--floppy", required=True)
    parser.add_argument("--run-list", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--cpu", default="486")
    parser.add_argument("--com1", default="null")
    parser.add_argument("--com2", default="null")
    parser.add_argument("--key", action="append", default=[])
    parser.add_argument("--uart-trace", action="store_true")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--rtc-base", default=DEFAULT_RTC_BASE)
    args = parser.parse_args()

    out = args.out
    os.makedirs(out, exist_ok=True)
    floppy = os.path.join(out, "floppy.img")
    shutil.copyfile(args.floppy, floppy)
    run_list = os.path.join(out, "RUNLIST.TXT")
    with open(args.run_list, "rb") as source, open(run_list, "wb") as target:
        target.write(source.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
    subprocess.run(["mcopy", "-i", floppy, "-o", run_list, "::RUNLIST.TXT"], check=True)

    debugcon = os.path.join(out, "debugcon.log")
    monitor_path = os.path.join(out, "monitor.sock")
    trace = os.path.join(out, "trace.log")
    command = [
        "qemu-system-i386", "-machine", "isapc", "-cpu", args.cpu, "-m", "1",
        "-display", "none", "-no-reboot",
        "-drive", f"file={floppy},format=raw,if=floppy", "-boot", "a",
        "-debugcon", f"file:{debugcon}",
        "-device", "isa-debug-exit,iobase=0xf4,iosize=1",
        "-monitor", f"unix:{monitor_path},server=on,wait=off",
        "-serial", args.com1, "-serial", args.com2,
        "-rtc", f"base={args.rtc_base}",
    ]
    if args.uart_trace:
        command += ["-trace", "memory_region_ops_write", "-D", trace, "-msg", "timestamp=on"]
    open(debugcon, "wb").close()
    with open(os.path.join(out, "qemu.log"), "wb") as log:
        qemu = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
    console = DebugConsole()
    keys = KeyPlan(args.key)
    monitor = Monitor(monitor_path)
    deadline = time.monotonic() + args.timeout
    status = None
    with open(debugcon, "rb") as source:
        while True:
            console.feed(source.read())
            key = keys.due(console)
            while key is not None:
                monitor.send(f"sendkey {key}")
                key = keys.due(console)
            monitor.drain()
            status = qemu.poll()
            if status is not None:
                console.feed(source.read())
                break
            if time.monotonic() > deadline:
                qemu.kill()
                qemu.wait()
                break
            time.sleep(POLL_SECONDS)

    for name, content in console.files.items():
        with open(os.path.join(out, name), "wb") as handle:
            handle.write(content)
    with open(os.path.join(out, "CODES"), "w") as handle:
        for number, line, code in console.runs:
            handle.write(f"{number} {'-' if code is None else code} {line}\n")
    for number, text in console.screens.items():
        with open(os.path.join(out, f"SCREEN.{number}"), "w") as handle:
            handle.write(text)
    with open(os.path.join(out, "UNKNOWN"), "w") as handle:
        handle.write("".join(ax + "\n" for ax in console.unknown))
    if args.uart_trace and os.path.exists(trace):
        write_uart_trace(trace, os.path.join(out, "UART"))
        os.remove(trace)

    if status is None:
        sys.exit(f"qemu_dos.py: the run did not end within {args.timeout:g} s")
    if console.errors:
        sys.exit("qemu_dos.py: the test DOS failed: " + "; ".join(console.errors))
    if keys.keys:
        sys.exit(f"qemu_dos.py: keys never typed: {[key[0] for key in keys.keys]}")
    if status != RUN_LIST_DONE_STATUS or not console.done:
        sys.exit(f"qemu_dos.py: QEMU ended with status {status} before the run list was done")


if __name__ == "__main__":
    main()
