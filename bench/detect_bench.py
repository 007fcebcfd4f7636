#!/usr/bin/python3
"""pondrix detect over eight simulated ports: how long the whole search
takes when each port needs every common baud rate, and in the other cases a
technician meets. Each port is a pondrix-sim pseudo-terminal whose scale
sends at its own rate, paced at that rate's wire time (--baud), so a slow
rate costs what it costs on a real line. Appends a Markdown section to the
report.

Usage: detect_bench.py BIN_DIR REPORT [--smoke]
"""
import json
import statistics
import subprocess
import sys
import time

COMMON = [9600, 19200, 4800, 2400, 38400, 57600, 115200, 1200]
PORTS = 8


def start_sims(arguments_per_port):
    sims = []
    for arguments in arguments_per_port:
        sim = subprocess.Popen([BIN + "/pondrix-sim"] + arguments, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        sims.append((sim, sim.stdout.readline().strip()))
    return sims


def stop_sims(sims):
    for sim, _ in sims:
        sim.terminate()
    for sim, _ in sims:
        sim.wait(timeout=20)


def detect_seconds(devices):
    start = time.monotonic()
    run = subprocess.run([BIN + "/pondrix", "detect", "--json"] + devices, capture_output=True, text=True,
                         timeout=120)
    wall = time.monotonic() - start
    findings = json.loads(run.stdout)
    return wall, findings


def scale_at(baud, seed):
    return ["--scale-baud", str(baud), "--baud", str(baud), "--load", "steady:1.25", "--seed", str(seed)]


SCENARIOS = [
    ("one scale at each common rate", lambda: [scale_at(COMMON[i % 8], i) for i in range(PORTS)]),
    ("every scale at 1200 baud, the last rate tried", lambda: [scale_at(1200, i) for i in range(PORTS)]),
    ("every scale at 14400 baud, a rate not tried: garbled at every rate",
     lambda: [scale_at(14400, i) for i in range(PORTS)]),
    ("another output format on every port", lambda: [["--format", "other"] for _ in range(PORTS)]),
    ("crossed cables: every port silent", lambda: [["--crossed"] for _ in range(PORTS)]),
]


def main():
    global BIN
    BIN, report = sys.argv[1], sys.argv[2]
    smoke = "--smoke" in sys.argv[3:]
    runs = 1 if smoke else 5
    rows = []
    for name, arguments in (SCENARIOS[:1] if smoke else SCENARIOS):
        sims = start_sims(arguments()[: 2 if smoke else PORTS])
        try:
            walls, slowest, outcomes = [], [], set()
            for _ in range(runs):
                wall, findings = detect_seconds([device for _, device in sims])
                walls.append(wall)
                slowest.append(max(f["seconds"] for f in findings))
                outcomes.update(f["outcome"] for f in findings)
        finally:
            stop_sims(sims)
        rows.append((name, len(sims), walls, slowest, sorted(outcomes)))
    with open(report, "a") as out:
        out.write("\n### pondrix detect (%d ports at once, 8 common baud rates, %d runs each)\n\n" % (
            rows[0][1], runs))
        out.write("Wall time of the whole command (start to exit) and of the slowest port's search.\n\n")
        out.write("| case | outcomes | wall min / median / max | slowest port, median |\n| --- | --- | --- | --- |\n")
        for name, _, walls, slowest, outcomes in rows:
            out.write("| %s | %s | %.2f / %.2f / %.2f s | %.2f s |\n" % (
                name, ", ".join(outcomes), min(walls), statistics.median(walls), max(walls),
                statistics.median(slowest)))


if __name__ == "__main__":
    main()
