#!/usr/bin/env python3
"""pondrix serve on loopback, measured (a benchmark: it reports, it never
fails on a number):

  line-to-event   a weight line written by pondrix-sim to its event
                  arriving at an event-stream client: median and p99,
                  beside the same lines to an in-process pondrix_wait(NEXT)
  long-poll       the first stable line after a load change to the answer
                  of a waiting GET /v1/scales/NAME/stable, beside the same
                  to pondrix_wait returning in-process: the overhead is the
                  difference of the medians

The scales are pondrix-sim's; when each line left it comes from its record.
  cpu             the service's CPU with 100 stream clients on one scale
                  sending 20 lines/s
  fan-out         CPU per delivered event of the same load beside the
                  floor (bench/fanout_floor.c: one thread blocked in read()
                  on the scale, one send() per client per line, events of
                  the service's size), 5 interleaved repetitions; each
                  process pinned to the same two cores (taskset), the sim
                  and the clients to others, all at the default priority

Usage: bench/serve_bench.py BUILD_DIR (e.g. build/native)"""
import ctypes
import json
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

LINES = 400
POLLS = 60
CLIENTS = 100
CPU_SECONDS = 10.0


class SimScale:
    """pondrix-sim playing the scale, its record read as it comes: for each
    weight line, the sim's own time of its last byte (t, seconds since the
    sim started) and the net and status as sent. The bench's clock is tied
    to the sim's by the record line that arrived soonest after its line:
    offset = min(arrival - t), so a line's write is at t + offset, late by
    at most that record's pipe hop (tens of microseconds)."""

    def __init__(self, sim, *arguments):
        self.process = subprocess.Popen([sim, "--record", "-", *arguments], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.path = self.process.stdout.readline().strip()
        self.lines = []  # (t, arrival, net text, status)
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for text in self.process.stdout:
            arrival = time.perf_counter()
            record = json.loads(text)
            if record.get("kind") != "weight":
                continue
            with self.changed:
                self.lines.append((record["t"], arrival, record["net"].strip(), record["status"]))
                self.changed.notify_all()

    def offset(self):
        with self.changed:
            return min(arrival - t for t, arrival, _, _ in self.lines)

    def written(self, net_text):
        """When the line with this net left the sim, in the bench's clock."""
        with self.changed:
            self.changed.wait_for(lambda: any(net == net_text for _, _, net, _ in self.lines), 5)
            t = next(t for t, _, net, _ in reversed(self.lines) if net == net_text)
        return t + self.offset()

    def next_line(self, after, stable):
        """The first line after the count `after` whose stability is `stable`: (index, t)."""
        with self.changed:
            self.changed.wait_for(
                lambda: any((status[4] == "S") == stable for _, _, _, status in self.lines[after:]), 10)
            for index in range(after, len(self.lines)):
                if (self.lines[index][3][4] == "S") == stable:
                    return index, self.lines[index][0]
        raise TimeoutError("the sim sent no %s line" % ("stable" if stable else "moving"))

    def count(self):
        with self.changed:
            return len(self.lines)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=20)


# A load that moves on every line (a ramp finer than a line's step at two
# decimals), and one that changes every CYCLE_S and settles, stable for the
# rest of the half cycle, 0.5 s after each change.
MOVING = ["--rate", "50", "--decimals", "2", "--capacity", "9000", "--load", "ramp:0:5000:3600"]
CYCLE_S = 0.8
SETTLING = ["--rate", "50", "--decimals", "2", "--load", "cycle:2:%g:%g" % (CYCLE_S, CYCLE_S)]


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


def reading_events(connection, buffer):
    """The reading events that have arrived: (arrival, net text) each."""
    chunk = connection.recv(65536)
    if not chunk:
        raise EOFError
    arrival = time.perf_counter()
    buffer += chunk
    events = []
    while b"\n\n" in buffer:
        event, buffer = buffer.split(b"\n\n", 1)
        if b"event: reading" not in event:
            continue
        data = event.split(b"data: ", 1)[1]
        events.append((arrival, json.loads(data)["reading"]["net_text"]))
    return events, buffer


def line_to_event(cli, sim):
    scale = SimScale(sim, *MOVING)
    service = Service(cli, "--scale", "b=" + scale.path)
    try:
        connection = service.stream("b")
        wait_for_event(connection, b"", b"event: snapshot")
        buffer = b""
        arrivals = []
        while len(arrivals) < LINES:
            events, buffer = reading_events(connection, buffer)
            arrivals += events
        connection.close()
        return [(arrival - scale.written(net)) * 1e6 for arrival, net in arrivals]
    finally:
        service.stop()
        scale.stop()


# Each wait starts while the load moves and ends with the first stable line.
def stable_waits(scale, wait):
    samples = []
    seen = scale.count()
    for _ in range(POLLS):
        moving, _ = scale.next_line(seen, False)
        ended = wait()
        index, t = scale.next_line(moving, True)
        samples.append((ended - (t + scale.offset())) * 1e6)
        seen = index + 1
    return samples


def http_stable_waits(cli, sim):
    scale = SimScale(sim, *SETTLING)
    service = Service(cli, "--scale", "b=" + scale.path)

    def wait():
        connection = socket.create_connection(("127.0.0.1", service.port))
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection.sendall(b"GET /v1/scales/b/stable?timeout_ms=5000 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        answer = connection.recv(65536)
        ended = time.perf_counter()
        assert answer.startswith(b"HTTP/1.1 200"), answer[:80]
        connection.close()
        return ended

    try:
        return stable_waits(scale, wait)
    finally:
        service.stop()
        scale.stop()


class Reading(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("state", ctypes.c_int), ("has_weight", ctypes.c_int),
                ("net", ctypes.c_double), ("tare", ctypes.c_double), ("net_text", ctypes.c_char * 16),
                ("tare_text", ctypes.c_char * 16), ("unit", ctypes.c_char * 4), ("status", ctypes.c_char * 8),
                ("decimals", ctypes.c_int), ("zero", ctypes.c_int), ("tared", ctypes.c_int),
                ("stable", ctypes.c_int), ("under_range", ctypes.c_int), ("over_range", ctypes.c_int),
                ("sequence", ctypes.c_uint64), ("age_ms", ctypes.c_int64)]


class SessionOnSim:
    """A session on a pondrix-sim scale through the library, as a host opens one."""

    def __init__(self, library_path, sim, *arguments):
        self.library = ctypes.CDLL(library_path)
        self.scale = SimScale(sim, *arguments)
        self.handle = ctypes.c_void_p()
        assert self.library.pondrix_open(self.scale.path.encode(), None, ctypes.byref(self.handle), None) == 0
        self.reading = Reading()
        self.reading.size = ctypes.sizeof(Reading)

    def wait(self, kind):
        assert self.library.pondrix_wait(self.handle, kind, 5000, ctypes.byref(self.reading)) == 0
        return time.perf_counter()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.library.pondrix_close(self.handle)
        self.scale.stop()


WAIT_NEXT, WAIT_STABLE = 0, 2


def session_stable_waits(library_path, sim):
    with SessionOnSim(library_path, sim, *SETTLING) as session:
        return stable_waits(session.scale, lambda: session.wait(WAIT_STABLE))


def session_line_waits(library_path, sim):
    """The same moving scale read in-process: each line's write to
    pondrix_wait(NEXT) returning, the figure line-to-event stands beside."""
    with SessionOnSim(library_path, sim, *MOVING) as session:
        arrivals = []
        while len(arrivals) < LINES:
            arrivals.append((session.wait(WAIT_NEXT), session.reading.net_text.decode().strip()))
        return [(arrival - session.scale.written(net)) * 1e6 for arrival, net in arrivals]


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


FANOUT_REPS = 5
FANOUT_SECONDS = 6.0


def pinned_cores():
    """Two cores for the measured process, one for the sim, the rest for the clients."""
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 4:
        return None, None, None
    return cores[:2], cores[2:3], cores[3:]


def taskset(cores, command):
    return ["taskset", "-c", ",".join(map(str, cores)), *command] if cores else command


def start_fanout(command):
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = int(process.stdout.readline().strip().rstrip("/").rsplit(":", 1)[1])
    return process, port


def fanout_cpu(command, path):
    """CPU per event delivered to CLIENTS stream clients over FANOUT_SECONDS,
    and the mean event size: (us, bytes)."""
    process, port = start_fanout(command)
    try:
        clients = []
        for _ in range(CLIENTS):
            connection = socket.create_connection(("127.0.0.1", port))
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            connection.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path).encode())
            clients.append(connection)
        time.sleep(1.0)
        for client in clients:  # the heads and snapshots
            client.setblocking(False)
            try:
                while client.recv(65536):
                    pass
            except BlockingIOError:
                pass
            client.setblocking(True)
        def cpu_seconds():  # every thread's time on a CPU, in ns (the scheduler's own count)
            total = 0
            for task in os.listdir("/proc/%d/task" % process.pid):
                total += int(open("/proc/%d/task/%s/schedstat" % (process.pid, task)).read().split()[0])
            return total / 1e9

        events, received, tails = 0, 0, {client: b"" for client in clients}
        before, start = cpu_seconds(), time.monotonic()
        while time.monotonic() - start < FANOUT_SECONDS:
            ready, _, _ = select.select(clients, [], [], 0.5)
            for client in ready:
                chunk = client.recv(65536)
                received += len(chunk)
                events += (tails[client] + chunk).count(b"\n\n")
                tails[client] = chunk[-1:]
        used = cpu_seconds() - before
        for client in clients:
            client.close()
        return used / max(events, 1) * 1e6, received / max(events, 1)
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=20)


def fanout_against_floor(cli, sim, floor, other=None):
    serve_cores, sim_cores, client_cores = pinned_cores()
    if client_cores:
        os.sched_setaffinity(0, client_cores)
    folder = pathlib.Path("/tmp") / ("pondrix-fanout-bench-%d" % os.getpid())
    folder.mkdir(exist_ok=True)
    link = str(folder / "scale")
    simulator = subprocess.Popen(taskset(sim_cores, [sim, "--link", link, "--rate", "20", "--load", "walk:5:0.1"]),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    simulator.stdout.readline()
    def serve(tool):
        return taskset(serve_cores, [tool, "serve", "--listen", "127.0.0.1:0", "--scale", "b=" + link,
                                     "--max-streams", str(CLIENTS + 8)])

    rows = []
    try:
        for _ in range(FANOUT_REPS):
            served, size = fanout_cpu(serve(cli), "/v1/scales/b/events")
            floored, _ = fanout_cpu(taskset(serve_cores, [floor, link, str(CLIENTS), str(int(size))]), "/")
            others = fanout_cpu(serve(other), "/v1/scales/b/events")[0] if other else None
            rows.append((served, floored, size, others))
    finally:
        simulator.send_signal(signal.SIGTERM)
        simulator.wait(timeout=20)
    return rows


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/native").resolve()
    cli, sim = str(build / "tools/pondrix"), str(build / "tools/pondrix-sim")
    library = str(build / "src/libpondrix.so.1")
    floor = build / "bench/pondrix_fanout_floor"
    # --fanout-only [OTHER_PONDRIX]: only the fan-out, with another build's
    # service (e.g. the last release's) measured in the same repetitions.
    if len(sys.argv) > 2 and sys.argv[2] == "--fanout-only":
        return report_fanout(cli, sim, str(floor), sys.argv[3] if len(sys.argv) > 3 else None)
    events = line_to_event(cli, sim)
    waits = session_line_waits(library, sim)
    print("line-to-event  median %.0f us  p99 %.0f us  (%d lines); pondrix_wait(NEXT) median %.0f us p99 %.0f us;"
          " %.2fx at the median" %
          (statistics.median(events), percentile(events, 0.99), len(events), statistics.median(waits),
           percentile(waits, 0.99), statistics.median(events) / statistics.median(waits)))
    http = http_stable_waits(cli, sim)
    direct = session_stable_waits(library, sim)
    print("stable wait    HTTP long-poll median %.0f us p99 %.0f us; pondrix_wait median %.0f us p99 %.0f us;"
          " overhead %.0f us (%d each)" %
          (statistics.median(http), percentile(http, 0.99), statistics.median(direct), percentile(direct, 0.99),
           statistics.median(http) - statistics.median(direct), POLLS))
    cpu, rate = cpu_with_streams(cli, sim)
    print("cpu            %.1f %% of one core with %d stream clients at 20 lines/s (%.0f kB/s out)" %
          (cpu, CLIENTS, rate / 1000))
    if floor.exists():
        report_fanout(cli, sim, str(floor))


def report_fanout(cli, sim, floor, other=None):
    rows = fanout_against_floor(cli, sim, floor, other)
    served = statistics.median(row[0] for row in rows)
    floored = statistics.median(row[1] for row in rows)
    ratios = sorted(row[0] / row[1] for row in rows)
    print("fan-out        serve %.1f us CPU per delivered event, floor %.1f us (%.0f-byte events, %d clients, "
          "20 lines/s): %.2fx at the median of %d [%.2f-%.2f]" %
          (served, floored, rows[0][2], CLIENTS, statistics.median(ratios), len(rows), ratios[0], ratios[-1]))
    if other:
        theirs = sorted(row[3] / row[1] for row in rows)
        print("fan-out        %s: %.1f us CPU per delivered event: %.2fx the floor at the median [%.2f-%.2f]" %
              (other, statistics.median(row[3] for row in rows), statistics.median(theirs), theirs[0], theirs[-1]))


if __name__ == "__main__":
    main()
