#!/usr/bin/env python3
"""pondrix serve on loopback, measured (a benchmark: it reports, it never
fails on a number):

  line-to-event   a weight line written on the scale's pty to its event
                  arriving at an event-stream client: median and p99
  long-poll       a stable line written to the answer of a waiting
                  GET /v1/scales/NAME/stable, beside the same line to
                  pondrix_wait returning in-process: the overhead is the
                  difference of the medians
  cpu             the service's CPU with 100 stream clients on one scale
                  sending 20 lines/s

Usage: bench/serve_bench.py BUILD_DIR (e.g. build/native)"""
import ctypes
import os
import pathlib
import select
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time
import tty

LINES = 400
POLLS = 100
CLIENTS = 100
CPU_SECONDS = 10.0


def weight_line(net, stable):
    status = "  G S" if stable else "  G M"
    return ("=+   0.00 %8.2fkg %s   \r\n" % (net, status)).encode()


class PtyScale:
    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)

    def send(self, data):
        os.write(self.master, data)

    def drain(self):
        while select.select([self.master], [], [], 0)[0]:
            os.read(self.master, 4096)


class Service:
    def __init__(self, cli, *arguments):
        self.process = subprocess.Popen([cli, "serve", "--listen", "127.0.0.1:0", *arguments],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.process.stdout.readline().strip().rstrip("/").rsplit(":", 1)[1])

    def stream(self, scale):
        connection = socket.create_connection(("127.0.0.1", self.port))
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection.sendall(("GET /v1/scales/%s/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % scale).encode())
        return connection

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=20)


def wait_for_event(connection, buffer, marker=b"event: reading"):
    while marker not in buffer:
        chunk = connection.recv(65536)
        if not chunk:
            raise EOFError
        buffer += chunk
    return buffer[buffer.index(marker) + len(marker):]


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def line_to_event(cli):
    scale = PtyScale()
    service = Service(cli, "--scale", "b=" + scale.path)
    try:
        for _ in range(10):  # live first
            scale.send(weight_line(1, True))
            time.sleep(0.05)
        connection = service.stream("b")
        buffer = wait_for_event(connection, b"", b"event: snapshot")
        time.sleep(0.2)
        buffer = b""
        samples = []
        for i in range(LINES):
            start = time.perf_counter()
            scale.send(weight_line(1 + (i % 2) * 0.01, True))
            buffer = wait_for_event(connection, buffer)
            samples.append((time.perf_counter() - start) * 1e6)
            time.sleep(0.02)
        connection.close()
        return samples
    finally:
        service.stop()


def http_stable_waits(cli):
    scale = PtyScale()
    service = Service(cli, "--scale", "b=" + scale.path)
    samples = []
    try:
        for _ in range(10):
            scale.send(weight_line(2, False))
            time.sleep(0.05)
        for _ in range(POLLS):
            scale.send(weight_line(2, False))
            time.sleep(0.05)
            connection = socket.create_connection(("127.0.0.1", service.port))
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            connection.sendall(b"GET /v1/scales/b/stable?timeout_ms=5000 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            time.sleep(0.05)  # the wait is registered
            start = time.perf_counter()
            scale.send(weight_line(2, True))
            answer = connection.recv(65536)
            samples.append((time.perf_counter() - start) * 1e6)
            assert answer.startswith(b"HTTP/1.1 200"), answer[:80]
            connection.close()
        return samples
    finally:
        service.stop()


class Reading(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("state", ctypes.c_int), ("has_weight", ctypes.c_int),
                ("net", ctypes.c_double), ("tare", ctypes.c_double), ("net_text", ctypes.c_char * 16),
                ("tare_text", ctypes.c_char * 16), ("unit", ctypes.c_char * 4), ("status", ctypes.c_char * 8),
                ("decimals", ctypes.c_int), ("zero", ctypes.c_int), ("tared", ctypes.c_int),
                ("stable", ctypes.c_int), ("under_range", ctypes.c_int), ("over_range", ctypes.c_int),
                ("sequence", ctypes.c_uint64), ("age_ms", ctypes.c_int64)]


def session_stable_waits(library_path):
    library = ctypes.CDLL(library_path)
    scale = PtyScale()
    handle = ctypes.c_void_p()
    assert library.pondrix_open(scale.path.encode(), None, ctypes.byref(handle), None) == 0
    samples = []
    try:
        for _ in range(10):
            scale.send(weight_line(2, False))
            time.sleep(0.05)
        for _ in range(POLLS):
            scale.send(weight_line(2, False))
            time.sleep(0.05)
            done = threading.Event()
            reading = Reading()
            reading.size = ctypes.sizeof(Reading)

            def wait():
                library.pondrix_wait(handle, 2, 5000, ctypes.byref(reading))
                done.ended = time.perf_counter()
                done.set()

            waiter = threading.Thread(target=wait)
            waiter.start()
            time.sleep(0.05)
            start = time.perf_counter()
            scale.send(weight_line(2, True))
            done.wait(10)
            waiter.join()
            samples.append((done.ended - start) * 1e6)
        return samples
    finally:
        library.pondrix_close(handle)


def cpu_with_streams(cli, sim):
    folder = pathlib.Path("/tmp") / ("pondrix-serve-bench-%d" % os.getpid())
    folder.mkdir(exist_ok=True)
    link = str(folder / "scale")
    simulator = subprocess.Popen([sim, "--link", link, "--rate", "20", "--load", "walk:5:0.1"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    simulator.stdout.readline()
    service = Service(cli, "--scale", "b=" + link, "--max-streams", str(CLIENTS + 8))
    try:
        clients = [service.stream("b") for _ in range(CLIENTS)]
        time.sleep(1.0)
        ticks = os.sysconf("SC_CLK_TCK")

        def cpu_seconds():
            fields = open("/proc/%d/stat" % service.process.pid).read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / ticks

        received = 0
        before, start = cpu_seconds(), time.monotonic()
        while time.monotonic() - start < CPU_SECONDS:
            ready, _, _ = select.select(clients, [], [], 0.5)
            for client in ready:
                received += len(client.recv(65536))
        used, wall = cpu_seconds() - before, time.monotonic() - start
        for client in clients:
            client.close()
        return used / wall * 100, received / wall
    finally:
        service.stop()
        simulator.send_signal(signal.SIGTERM)
        simulator.wait(timeout=20)


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/native").resolve()
    cli, sim = str(build / "tools/pondrix"), str(build / "tools/pondrix-sim")
    library = str(build / "src/libpondrix.so.1")
    events = line_to_event(cli)
    print("line-to-event  median %.0f us  p99 %.0f us  (%d lines)" %
          (statistics.median(events), percentile(events, 0.99), len(events)))
    http = http_stable_waits(cli)
    direct = session_stable_waits(library)
    print("stable wait    HTTP long-poll median %.0f us p99 %.0f us; pondrix_wait median %.0f us p99 %.0f us;"
          " overhead %.0f us (%d each)" %
          (statistics.median(http), percentile(http, 0.99), statistics.median(direct), percentile(direct, 0.99),
           statistics.median(http) - statistics.median(direct), POLLS))
    cpu, rate = cpu_with_streams(cli, sim)
    print("cpu            %.1f %% of one core with %d stream clients at 20 lines/s (%.0f kB/s out)" %
          (cpu, CLIENTS, rate / 1000))


if __name__ == "__main__":
    main()
