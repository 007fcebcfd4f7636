"""Fixtures: a pseudo-terminal playing the scale, and a Scale opened on it."""
import os
import pathlib
import select
import subprocess
import sys
import textwrap
import time
import tty

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

from pondrix import Scale  # noqa: E402

DEADLINE = 10.0  # seconds: generous, the tests wait for events and never time them


def wait_for(condition, deadline=DEADLINE):
    """True as soon as condition() is, False when the deadline passes."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.01)
    return condition()


def fresh_python(code, cwd, package_root, **environment):
    """Runs code in a fresh interpreter that imports pondrix from
    package_root, and returns the finished process."""
    env = dict(os.environ, PYTHONPATH=str(package_root))
    env.update(environment)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=60)


def weight_line(tare, net, unit, status):
    """A weight line as the scale sends it: 30 bytes up to CR, then LF."""
    line = b"=+" + tare + b" " + net + unit + b" " + status + b"   \r"
    assert len(line) == 30, line
    return line + b"\n"


class ScaleSide:
    """The scale's end of a pty pair; the library opens `path`."""

    def __init__(self):
        self.master, self._slave = os.openpty()
        # Held open so the master stays readable while the library closes and
        # reopens its side.
        tty.setraw(self._slave)
        self.path = os.ttyname(self._slave)

    def send(self, data):
        os.write(self.master, data)

    def receive(self, count, deadline=DEADLINE):
        """The next `count` bytes the library sends, or fewer at the deadline."""
        data = b""
        end = time.monotonic() + deadline
        while len(data) < count:
            remaining = end - time.monotonic()
            if remaining <= 0 or not select.select([self.master], [], [], remaining)[0]:
                break
            data += os.read(self.master, count - len(data))
        return data

    def close(self):
        os.close(self.master)
        os.close(self._slave)


@pytest.fixture(autouse=True, scope="session")
def log_directory(tmp_path_factory):
    """The library writes its daily log into the working directory."""
    directory = tmp_path_factory.mktemp("log")
    previous = os.getcwd()
    os.chdir(directory)
    yield directory
    os.chdir(previous)


@pytest.fixture
def scale_side():
    side = ScaleSide()
    yield side
    side.close()


@pytest.fixture
def scale(scale_side):
    with Scale(device=scale_side.path) as opened:
        yield opened
