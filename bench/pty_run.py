#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal of a given size, or with no terminal at all, and
prints what it cost: "WALL_S SELF_CPU_S TREE_CPU_S OUTPUT_BYTES EXIT_CODE".

    pty_run.py ROWS COLUMNS OUTPUT_FILE COMMAND...    on a ROWS x COLUMNS terminal
    pty_run.py none OUTPUT_FILE COMMAND...            standard input /dev/null, output to
                                                      OUTPUT_FILE, no terminal

The terminal side answers a cursor position query (as a terminal emulator would, the cursor
on its last row) and keeps everything else the command wrote in OUTPUT_FILE. SELF_CPU_S is
the command's own processor time (user + system), TREE_CPU_S that and its children's, read
from the ended process before it is reaped."""

import fcntl
import os
import pty
import struct
import sys
import termios
import time

CURSOR_QUERY = b"\x1b[6n"


def cpu_seconds(pid):
    """The process's own and its reaped children's processor time, from its /proc entry."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # After the name: state is field 3; utime, stime, cutime, cstime are fields 14 to 17.
    utime, stime, cutime, cstime = (int(f) for f in fields[11:15])
    ticks = os.sysconf("SC_CLK_TCK")
    return (utime + stime) / ticks, (utime + stime + cutime + cstime) / ticks


def wait_and_measure(pid, started):
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    wall = time.monotonic() - started
    own, tree = cpu_seconds(pid)
    _, status = os.waitpid(pid, 0)
    return wall, own, tree, os.waitstatus_to_exitcode(status)


def run_on_terminal(rows, columns, output_path, command):
    started = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(sys.stdout.fileno(), termios.TIOCSWINSZ,
                    struct.pack("HHHH", rows, columns, 0, 0))
        os.execvp(command[0], command)
    written = 0
    tail = b""
    with open(output_path, "wb") as output:
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break  # the command has ended and closed its side
            if not chunk:
                break
            output.write(chunk)
            written += len(chunk)
            if CURSOR_QUERY in tail + chunk:
                os.write(master, f"\x1b[{rows};1R".encode())
            tail = chunk[-len(CURSOR_QUERY):]
    wall, own, tree, code = wait_and_measure(pid, started)
    return wall, own, tree, written, code


def run_without_terminal(output_path, command):
    started = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.setsid()  # no controlling terminal either
        null = os.open(os.devnull, os.O_RDWR)
        out = os.open(output_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.dup2(null, 0)
        os.dup2(out, 1)
        os.dup2(null, 2)
        os.execvp(command[0], command)
    wall, own, tree, code = wait_and_measure(pid, started)
    return wall, own, tree, os.path.getsize(output_path), code


def main(argv):
    if len(argv) >= 4 and argv[1] == "none":
        figures = run_without_terminal(argv[2], argv[3:])
    elif len(argv) >= 5:
        figures = run_on_terminal(int(argv[1]), int(argv[2]), argv[3], argv[4:])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    wall, own, tree, written, code = figures
    print(f"{wall:.4f} {own:.3f} {tree:.3f} {written} {code}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
