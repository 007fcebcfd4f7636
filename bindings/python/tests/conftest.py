"""Fixtures: pondrix-sim playing the scale, a TCP port in front of it, and
a fresh interpreter for what a process may do only once.

The sim is the built or installed one: $PONDRIX_SIM, else beside the library
($PONDRIX_LIBRARY's prefix)/bin, else the build tree, else PATH. Its record
(one JSON object per line sent or command received) tells what arrived.
"""
import json
import os
import pathlib
import select
import shutil
import signal
import socket
import subprocess
import sys
import textwrap
import threading
import time
import tty

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

DEADLINE = 10.0  # seconds: generous, the tests wait for events and never time them
REPOSITORY = pathlib.Path(__file__).resolve().parents[3]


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


def find_sim():
    """The pondrix-sim to run; fails naming where it was sought."""
    candidates = []
    if os.environ.get("PONDRIX_SIM"):
        candidates.append(pathlib.Path(os.environ["PONDRIX_SIM"]))
    library = os.environ.get("PONDRIX_LIBRARY")
    if library:
        for folder in pathlib.Path(library).resolve().parents:
            candidates.append(folder / "bin" / "pondrix-sim")
    candidates.append(REPOSITORY / "build" / "native" / "tools" / "pondrix-sim")
    on_path = shutil.which("pondrix-sim")
    if on_path:
        candidates.append(pathlib.Path(on_path))
    for candidate in candidates:
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return str(candidate)
    raise RuntimeError("pondrix-sim not found; set PONDRIX_SIM or build the tools (scripts/build.sh native)")


class SimScale:
    """pondrix-sim with a load and a display; a Scale opens `path`."""

    def __init__(self, directory, *arguments):
        self._record = directory / f"record-{time.monotonic_ns()}.jsonl"
        self._record.touch()
        self._process = subprocess.Popen([find_sim(), "--record", str(self._record), *arguments],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.path = self._process.stdout.readline().decode().strip()
        if not self.path:
            self._process.wait(DEADLINE)
            raise RuntimeError("pondrix-sim named no device: " + self._process.stderr.read().decode())
        self._taken = 0

    def _events(self):
        with open(self._record, encoding="ascii") as record:
            return [json.loads(line) for line in record if line.endswith("\n")]

    def received(self):
        """Every byte the host sent so far."""
        return "".join(event["received"] for event in self._events() if "received" in event).encode("latin-1")

    def receive(self, count, deadline=DEADLINE):
        """The next `count` bytes the host sent, or fewer at the deadline."""
        wait_for(lambda: len(self.received()) >= self._taken + count, deadline)
        data = self.received()[self._taken:self._taken + count]
        self._taken += len(data)
        return data

    def pause(self):
        """The scale falls silent with its device still open."""
        self._process.send_signal(signal.SIGSTOP)

    def resume(self):
        self._process.send_signal(signal.SIGCONT)

    def wait_exit(self, deadline=DEADLINE):
        """The exit status once the sim ended by itself (--hangup-after)."""
        return self._process.wait(deadline)

    def close(self):
        if self._process.poll() is None:
            self.resume()
            self._process.terminate()
        status = self._process.wait(DEADLINE)
        self._process.stdout.close()
        stderr = self._process.stderr.read().decode()
        self._process.stderr.close()
        assert status == 0, stderr


class TcpPort:
    """A network serial device as an Ethernet-to-serial converter in raw TCP
    server mode is: one client at a time, its bytes relayed to and from the
    sim's device. `address` is tcp://127.0.0.1:<port>."""

    def __init__(self, device):
        self._device = device
        self._port = 0
        self._start()
        self.address = f"tcp://127.0.0.1:{self._port}"

    def _start(self):
        self._listener = socket.create_server(("127.0.0.1", self._port))
        self._port = self._listener.getsockname()[1]
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        self._listener.settimeout(0.1)
        while not self._stop.is_set():
            try:
                client, _ = self._listener.accept()
            except socket.timeout:
                continue
            with client:
                self._relay(client)

    def _relay(self, client):
        device = os.open(self._device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(device)
        try:
            while not self._stop.is_set():
                ready = select.select([client, device], [], [], 0.1)[0]
                if client in ready:
                    data = client.recv(4096)
                    if not data:
                        return
                    os.write(device, data)
                if device in ready:
                    client.sendall(os.read(device, 4096))
        finally:
            os.close(device)

    def hang_up(self):
        """Drops the client and refuses new ones, as a converter that lost power."""
        self._stop.set()
        self._thread.join(DEADLINE)
        self._listener.close()

    def serve_again(self):
        self._start()

    def close(self):
        self.hang_up()


@pytest.fixture
def start_sim(tmp_path):
    """Starts pondrix-sim with the given arguments; all are stopped at the end."""
    started = []

    def start(*arguments):
        sim = SimScale(tmp_path, *arguments)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.close()


@pytest.fixture
def scale_side(start_sim):
    """A steady three-decimal load in kg."""
    return start_sim("--decimals", "3", "--load", "steady:0")


@pytest.fixture
def scale(scale_side):
    from pondrix import Scale

    with Scale(scale_side.path) as opened:
        yield opened


@pytest.fixture
def silent_device():
    """A pty nobody writes to: the device opens, no line ever comes."""
    master, slave = os.openpty()
    yield os.ttyname(slave)
    os.close(slave)
    os.close(master)
