"""Fixtures for pondrix serve as its users meet it: the built pondrix-sim
on a pseudo-terminal link, the built `pondrix serve` as a child process,
and small HTTP and event-stream clients that never wait without a deadline.

PONDRIX_CLI and PONDRIX_SIM name the built programs (ctest sets them)."""
import http.client
import json
import os
import pathlib
import signal
import socket
import subprocess
import tempfile
import time

import pytest

DEADLINE = 15.0  # seconds: generous; the tests wait for events and never time them

CLI = os.environ.get("PONDRIX_CLI", "pondrix")
SIM = os.environ.get("PONDRIX_SIM", "pondrix-sim")
TOKEN = "s3cret-token-for-the-tests-0123"


def wait_for(condition, deadline=DEADLINE, step=0.02):
    """The first true value of condition(), or None when the deadline passes."""
    end = time.monotonic() + deadline
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value or None
        time.sleep(step)


class Sim:
    """pondrix-sim on a pty, reachable through `link`; --record in `record`."""

    def __init__(self, folder, *arguments, link="scale", record=True):
        self.link = str(pathlib.Path(folder) / link)
        self.record = str(pathlib.Path(folder) / (link + ".record.jsonl"))
        # The sim's record is JSON and cannot hold a unit that is not UTF-8.
        recording = ["--record", self.record] if record else []
        self.process = subprocess.Popen(
            [SIM, "--link", self.link, *recording, *arguments],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.device = self.process.stdout.readline().strip()
        assert self.device, "pondrix-sim named no device: " + self.process.stderr.read()

    def commands(self):
        """The commands the sim received so far, as its record has them."""
        try:
            with open(self.record, encoding="latin-1") as record:
                lines = [json.loads(line) for line in record if line.strip()]
        except FileNotFoundError:
            return []
        return [entry for entry in lines if "command" in entry]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            stream.close()


class Service:
    """`pondrix serve` with its arguments, on a free loopback port unless
    --listen is given; `url` is what it printed."""

    def __init__(self, *arguments, expect_start=True, env=None):
        listen = [] if "--listen" in arguments else ["--listen", "127.0.0.1:0"]
        self.process = subprocess.Popen([CLI, "serve", *listen, *arguments], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.url = None
        if expect_start:
            first = self.process.stdout.readline().strip()
            assert first.startswith("pondrix serve: listening on http://"), \
                first + self.process.stderr.read()
            self.url = first.rsplit(" ", 1)[1]
            hostport = self.url[len("http://"):].rstrip("/")
            self.host, port = hostport.rsplit(":", 1)
            self.host = self.host.strip("[]")
            self.port = int(port)

    def connect(self, timeout=DEADLINE):
        return http.client.HTTPConnection(self.host, self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, timeout=DEADLINE):
        """(status, headers, parsed JSON or text) of one request."""
        connection = self.connect(timeout)
        try:
            payload = body if body is None or isinstance(body, bytes) else json.dumps(body).encode()
            connection.request(method, path, body=payload, headers=headers or {})
            response = connection.getresponse()
            data = response.read()
            kind = response.getheader("Content-Type", "")
            parsed = json.loads(data) if kind.startswith("application/json") and data else data.decode()
            return response.status, dict(response.getheaders()), parsed
        finally:
            connection.close()

    def get(self, path, **options):
        return self.request("GET", path, **options)

    def post(self, path, body=None, **options):
        return self.request("POST", path, body=body, **options)

    def reading(self, scale="sim", headers=None):
        status, _, body = self.get("/v1/scales/%s/reading" % scale, headers=headers)
        assert status == 200, body
        return body

    def metric(self, line_start, headers=None):
        _, _, text = self.get("/metrics", headers=headers)
        for line in text.splitlines():
            if line.startswith(line_start + " "):
                return float(line.split()[-1])
        return None

    def stop(self):
        """SIGTERM; (exit code, stdout rest, stderr)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            out, err = self.process.communicate(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
            return None, out, err
        return self.process.returncode, out, err


def event_number(event):
    """The count in an event's id, RUN-N: the service's run, then the number
    within it (a scale's line sequence, or the count of /v1/events)."""
    run, dash, number = event["id"].rpartition("-")
    assert run and dash and number.isdigit(), event["id"]
    return int(number)


def event_run(event):
    return event["id"].rpartition("-")[0]


class EventStream:
    """A raw client of /v1/scales/NAME/events: the events as dicts with
    their id, name and parsed data."""

    def __init__(self, service, scale="sim", headers=None, path=None, receive_buffer=None):
        """path: another stream than the scale's, e.g. /v1/events.
        receive_buffer: a small one fills soon when the client stops reading."""
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.socket.settimeout(DEADLINE)
        self.socket.connect((service.host, service.port))
        path = path or "/v1/scales/%s/events" % scale
        lines = ["GET %s HTTP/1.1" % path, "Host: %s:%d" % (service.host, service.port),
                 "Accept: text/event-stream"]
        lines += ["%s: %s" % item for item in (headers or {}).items()]
        self.socket.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        self.buffer = b""
        head = self._until(b"\r\n\r\n")
        self.status = int(head.split(b" ", 2)[1])
        self.head = head.decode()

    def _until(self, marker, deadline=DEADLINE):
        end = time.monotonic() + deadline
        while marker not in self.buffer:
            self.socket.settimeout(max(0.01, end - time.monotonic()))
            chunk = self.socket.recv(65536)
            if not chunk:
                raise EOFError("the stream ended")
            self.buffer += chunk
        part, self.buffer = self.buffer.split(marker, 1)
        return part

    def next(self, deadline=DEADLINE):
        """The next event (comments and the retry field skipped), within
        deadline seconds however many comments come first."""
        end = time.monotonic() + deadline
        while True:
            remaining = end - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no event within %.1f s" % deadline)
            block = self._until(b"\n\n", remaining).decode()
            event = {}
            for line in block.split("\n"):
                key, _, value = line.partition(": ")
                if key in ("id", "event", "data"):
                    event[key] = value
            if "data" in event:
                event["data"] = json.loads(event["data"])
                return event

    def next_named(self, name, deadline=DEADLINE, condition=lambda event: True):
        end = time.monotonic() + deadline
        while True:
            event = self.next(max(0.01, end - time.monotonic()))
            if event["event"] == name and condition(event):
                return event

    def close(self):
        self.socket.close()


@pytest.fixture
def folder():
    with tempfile.TemporaryDirectory(prefix="pondrix-serve-") as path:
        yield path


@pytest.fixture
def started():
    """Starts things and stops them all at the end of the test."""
    things = []

    def start(thing):
        things.append(thing)
        return thing

    yield start
    for thing in reversed(things):
        thing.stop() if not isinstance(thing, EventStream) else thing.close()


@pytest.fixture
def token_file(folder):
    path = pathlib.Path(folder) / "token"
    path.write_text(TOKEN + "\n")
    path.chmod(0o600)
    return str(path)
