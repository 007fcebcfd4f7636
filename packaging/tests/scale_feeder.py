#!/usr/bin/python3
"""Plays a scale on a pseudo-terminal for the packaging tests.

Creates a pty, points LINK at its device (a path for OpenDevice, or a Wine
dosdevices/comN entry), sends an identification reply and a weight line
every 100 ms, and appends whatever the host sends to RECEIVED. Runs until
SIGTERM or for at most --lifetime seconds.
"""
import argparse
import os
import select
import signal
import sys
import time
import tty

# "=+" tare(7) ' ' net(8) unit(2) ' ' status(5) "   " CR, then LF: 30 + 1 bytes.
WEIGHT_LINE = b"=+" + b"  1.500" + b" " + b"  12.345" + b"kg" + b" " + b" NT S" + b"   " + b"\r\n"
# 'C' then the seven-byte code at positions 4 to 10.
IDENTIFICATION_LINE = b"CNT:" + b"1234567" + b"\r\n"
PERIOD = 0.1

assert len(WEIGHT_LINE) == 31 and WEIGHT_LINE[29:30] == b"\r"


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("link")
    parser.add_argument("received")
    parser.add_argument("--lifetime", type=float, default=120.0)
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    master, slave = os.openpty()
    tty.setraw(slave)
    # Holding the slave open keeps the master readable while the host closes
    # and reopens its side.
    if os.path.lexists(arguments.link):
        os.unlink(arguments.link)
    os.symlink(os.ttyname(slave), arguments.link)
    deadline = time.monotonic() + arguments.lifetime
    with open(arguments.received, "ab", buffering=0) as received:
        try:
            while time.monotonic() < deadline:
                os.write(master, IDENTIFICATION_LINE + WEIGHT_LINE)
                ready, _, _ = select.select([master], [], [], PERIOD)
                if ready:
                    received.write(os.read(master, 4096))
        finally:
            os.unlink(arguments.link)


if __name__ == "__main__":
    main()
