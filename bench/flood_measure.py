#!/usr/bin/env python3
"""Runs a command several times and reports its wall time and peak resident memory, for the
benchmark scripts: one line per command, "NAME min MS median MS max MS rss KB" (the largest
peak RSS seen).

    flood_measure.py RUNS NAME -- COMMAND... [:: NAME -- COMMAND...]

The commands take turns, run after run, so that a change in the machine's load falls on all
of them alike. Their output goes to /dev/null; a command that fails ends the measurement. The
peak memory comes from GNU time (/usr/bin/time): a process forked from this one would count
this interpreter's own memory as its own.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

GNU_TIME = "/usr/bin/time"


def parse(words):
    commands = []
    while words:
        name, dashes = words[0], words[1]
        if dashes != "--":
            sys.exit("flood_measure.py: expected NAME -- COMMAND")
        rest = words[2:]
        end = rest.index("::") if "::" in rest else len(rest)
        commands.append((name, rest[:end]))
        words = rest[end + 1:]
    return commands


def run_once(command):
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.monotonic()
        code = subprocess.call([GNU_TIME, "-f", "%M", "-o", peak.name] + command,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.monotonic() - start
        if code != 0:
            sys.exit("flood_measure.py: %s failed (%d)" % (command[0], code))
        return elapsed * 1000.0, int(peak.read().split()[-1])


def main():
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit("flood_measure.py: GNU time (%s) is not installed" % GNU_TIME)
    runs = int(sys.argv[1])
    commands = parse(sys.argv[2:])
    times = {name: [] for name, _ in commands}
    rss = {name: 0 for name, _ in commands}
    for _ in range(runs):
        for name, command in commands:
            ms, kb = run_once(command)
            times[name].append(ms)
            rss[name] = max(rss[name], kb)
    for name, _ in commands:
        t = times[name]
        print("%s min %.1f median %.1f max %.1f rss %d" %
              (name, min(t), statistics.median(t), max(t), rss[name]))


if __name__ == "__main__":
    main()
