"""pondrix serve against pondrix-sim: every endpoint, the event stream, the
long-poll, a scale that goes away and comes back, the access rules and bad
input of every kind."""
import json
import os
import socket
import subprocess
import threading
import time

import pytest

from conftest import CLI, DEADLINE, TOKEN, EventStream, Service, Sim, event_number, event_run, wait_for

AUTH = {"Authorization": "Bearer " + TOKEN}


def live_service(started, folder, *sim_arguments, service_arguments=()):
    sim = started(Sim(folder, *sim_arguments))
    service = started(Service("--scale", "sim=" + sim.link, *service_arguments))
    assert wait_for(lambda: service.reading()["state"] == "live"), service.reading()
    return sim, service


def command_names(sim):
    return [entry["command"] for entry in sim.commands()]


# ---- the scale's own bytes ----

NOT_UTF8_UNIT = b"\xb9\xab"  # a GBK unit, or line noise
REPLACED_UNIT = "\ufffd\ufffd"


def test_a_unit_that_is_not_utf8_reaches_http_and_the_stream_replaced_and_the_service_lives(started, folder):
    sim = started(Sim(folder, "--load", "walk:5:0.01", "--unit", NOT_UTF8_UNIT, record=False))
    service = started(Service("--scale", "sim=" + sim.link))
    stream = started(EventStream(service))
    assert stream.status == 200
    reading = stream.next_named("reading", condition=lambda event: event["data"]["reading"]["state"] == "live")
    assert reading["data"]["reading"]["unit"] == REPLACED_UNIT
    later = stream.next_named("reading")  # the stream goes on
    assert event_number(later) > event_number(reading)
    assert service.reading()["unit"] == REPLACED_UNIT
    status, _, scales = service.get("/v1/scales")
    assert status == 200 and scales["scales"][0]["reading"]["unit"] == REPLACED_UNIT
    assert service.get("/healthz")[0] == 200
    assert service.process.poll() is None, service.stop()


def test_monitor_json_replaces_a_unit_that_is_not_utf8_by_the_same_rule(started, folder):
    sim = started(Sim(folder, "--load", "steady:2.5", "--unit", NOT_UTF8_UNIT, record=False))
    done = subprocess.run([CLI, "monitor", "--json", "--once", sim.link], capture_output=True,
                          timeout=DEADLINE)
    assert done.returncode == 0, done.stderr
    reading = json.loads(done.stdout.decode("utf-8"))
    assert reading["unit"] == REPLACED_UNIT


# ---- endpoints ----

def test_list_scale_and_reading_carry_the_snapshot(started, folder):
    sim, service = live_service(started, folder, "--load", "steady:2.5", "--decimals", "2")
    status, _, listing = service.get("/v1/scales")
    assert status == 200
    assert [entry["name"] for entry in listing["scales"]] == ["sim"]
    assert listing["scales"][0]["device"] == sim.link
    assert listing["scales"][0]["protocol"] == "pondrix"
    assert listing["scales"][0]["state"] == "live"
    status, _, one = service.get("/v1/scales/sim")
    assert status == 200 and one["name"] == "sim" and one["reading"]["state"] == "live"
    reading = wait_for(lambda: (lambda r: r if r["stable"] else None)(service.reading()))
    assert reading["net"] == 2.5 and reading["net_text"] == "2.50" and reading["decimals"] == 2
    assert reading["unit"].strip() == "kg" and reading["tare"] == 0
    assert reading["zero"] is False and reading["tared"] is False
    assert reading["under_range"] is False and reading["over_range"] is False
    assert reading["sequence"] > 0 and 0 <= reading["age_ms"] < 5000


def test_page_health_and_metrics(started, folder):
    _, service = live_service(started, folder, "--load", "steady:1")
    status, headers, page = service.get("/")
    assert status == 200 and headers["Content-Type"].startswith("text/html")
    assert "<canvas" in page and "fetch(" in page
    assert "src=\"http" not in page and "href=\"http" not in page
    assert service.get("/healthz")[:1] == (200,) and service.get("/healthz")[2] == {"status": "ok"}
    status, headers, metrics = service.get("/metrics")
    assert status == 200 and headers["Content-Type"].startswith("text/plain; version=0.0.4")
    assert wait_for(lambda: (service.metric('pondrix_lines_decoded_total{scale="sim"}') or 0) >= 3)
    assert service.metric('pondrix_scale_state{scale="sim",state="live"}') == 1
    assert service.metric('pondrix_reconnects_total{scale="sim"}') == 0
    stream = started(EventStream(service))
    stream.next()
    assert service.metric('pondrix_stream_clients{scale="sim"}') == 1


@pytest.mark.parametrize("action, body, recorded, value", [
    ("zero", None, "zero", None),
    ("force-zero", {}, "force-zero", None),
    ("tare", {}, "tare", None),
    ("zero-point", None, "zero-point", None),
    ("preset-tare", {"value": 1.25}, "pretare", 1.25),
    ("calibrate", {"value": 2, "confirm": True}, "calibrate", 2),
    # On the compatibility format a clear tare is a preset tare of 0.
    ("clear-tare", None, "pretare", 0),
])
def test_commands_reach_the_scale(started, folder, action, body, recorded, value):
    sim, service = live_service(started, folder, "--load", "steady:2", "--decimals", "2")
    status, _, answer = service.post("/v1/scales/sim/" + action, body)
    assert status == 200, answer
    assert answer == {"ok": True, "scale": "sim", "command": action}
    entry = wait_for(lambda: next((e for e in sim.commands() if e["command"] == recorded), None))
    assert entry, sim.commands()
    if value is not None:
        assert float(entry["value"]) == value


def test_a_decimal_comma_environment_changes_no_number(started, folder):
    sim = started(Sim(folder, "--load", "steady:12.345", "--decimals", "3"))
    german = dict(os.environ, LC_ALL="de_DE.UTF-8", LANG="de_DE.UTF-8")
    service = started(Service("--scale", "sim=" + sim.link, env=german))
    assert wait_for(lambda: service.reading()["stable"]), service.reading()
    reading = service.reading()
    assert reading["net_text"] == "12.345" and reading["net"] == 12.345
    status, _, answer = service.post("/v1/scales/sim/preset-tare?confirm_within_ms=5000", {"value": 1.5})
    assert status == 200 and answer["confirmed"], answer
    assert answer["reading"]["tare_text"] == "1.500"
    assert any(entry.get("value") in ("1.500", 1.5) for entry in sim.commands()), sim.commands()


# Two tills on one scale: A waits for its command's confirmation while B's
# command goes out before A's effect showed. The scale ignores or refuses A
# and takes B; A must never be told that its command took effect.
@pytest.mark.parametrize("sim_arguments,first,first_body,first_recorded,second,second_body", [
    (("--capacity", "10", "--tare-start", "1.0", "--load", "steady:3"),
     "preset-tare", {"value": 12.5}, "pretare", "preset-tare", {"value": 0}),
    (("--load", "steady:-1"), "tare", None, "tare", "preset-tare", {"value": 2.0}),
    (("--capacity", "10", "--load", "steady:3"), "preset-tare", {"value": 12.5}, "pretare", "tare", None),
], ids=["refused preset tare, then preset tare 0", "ignored tare, then preset tare",
        "refused preset tare, then tare"])
def test_a_command_is_never_confirmed_by_another_clients(started, folder, sim_arguments, first, first_body,
                                                        first_recorded, second, second_body):
    sim, service = live_service(started, folder, "--decimals", "2", *sim_arguments)
    answers = {}

    def client_a():
        answers["a"] = service.post("/v1/scales/sim/%s?confirm_within_ms=3000" % first, first_body)

    waiting = threading.Thread(target=client_a)
    waiting.start()
    recorded = wait_for(lambda: next((e for e in sim.commands() if e["command"] == first_recorded), None))
    assert recorded and not recorded["accepted"], sim.commands()
    status, _, answer = service.post("/v1/scales/sim/" + second, second_body)
    assert status == 200, answer
    waiting.join(DEADLINE)
    status, _, answer = answers["a"]
    assert status == 409, answer
    assert answer["error"] == "superseded" and "confirmed" not in answer, answer
    assert "reading" in answer


def test_identify_answers_the_scales_code(started, folder):
    _, service = live_service(started, folder, "--load", "steady:1", "--id", "7654321")
    status, _, answer = service.post("/v1/scales/sim/identify")
    assert status == 200, answer
    assert answer == {"scale": "sim", "id": "7654321"}


def test_tare_shows_in_the_reading(started, folder):
    sim, service = live_service(started, folder, "--load", "steady:3", "--decimals", "2")
    wait_for(lambda: service.reading()["stable"])
    assert service.post("/v1/scales/sim/tare")[0] == 200
    assert wait_for(lambda: service.reading()["tared"]), service.reading()
    assert wait_for(lambda: service.reading()["tare"] == 3.0)


# ---- the event stream ----

def test_stream_delivers_every_reading_in_order(started, folder):
    _, service = live_service(started, folder, "--load", "walk:5:0.5", "--rate", "40")
    stream = started(EventStream(service))
    assert stream.status == 200 and "text/event-stream" in stream.head
    first = stream.next()
    assert first["event"] == "snapshot" and first["data"]["scale"] == "sim"
    readings = [stream.next_named("reading") for _ in range(100)]
    ids = [event_number(event) for event in readings]
    assert ids == list(range(ids[0], ids[0] + 100)), ids
    assert [event["data"]["reading"]["sequence"] for event in readings] == ids
    assert ids[0] <= event_number(first) + 1
    assert {event_run(event) for event in readings} == {event_run(first)}


def test_a_stream_client_that_pauses_gets_every_event_in_order_and_holds_up_no_one(started, folder):
    _, service = live_service(started, folder, "--load", "walk:5:0.5", "--rate", "80")
    paused = started(EventStream(service, receive_buffer=4096))
    assert paused.next()["event"] == "snapshot"
    live = started(EventStream(service))
    live.next()
    # Long enough for the paused client's socket to fill (events are ~300 bytes).
    readings = [live.next_named("reading") for _ in range(800)]
    last = event_number(readings[-1])
    ids = []
    while not ids or ids[-1] < last:
        ids.append(event_number(paused.next_named("reading")))
    assert ids == list(range(ids[0], last + 1)), ids


def test_a_stream_client_that_stops_reading_is_dropped_and_its_slot_freed(started, folder):
    _, service = live_service(started, folder, "--load", "walk:5:0.5", "--rate", "40")
    stuck = started(EventStream(service, receive_buffer=4096))
    live = started(EventStream(service))
    assert wait_for(lambda: service.metric('pondrix_stream_clients{scale="sim"}') == 2)
    # It takes nothing for the write timeout (10 s) once its socket is full
    # (128 kB of events, some 9 s at this rate).
    assert wait_for(lambda: service.metric('pondrix_stream_clients{scale="sim"}') == 1, DEADLINE * 4)
    assert wait_for(lambda: service.metric('pondrix_http_held{kind="stream"}') == 1)
    assert live.next_named("reading")
    stuck.socket.settimeout(DEADLINE)
    with pytest.raises((EOFError, ConnectionResetError)):
        while True:
            stuck.next()


def start_sims(started, folder, names, *arguments):
    sims = [started(Sim(folder, *arguments, link=name)) for name in names]
    scales = []
    for name, sim in zip(names, sims):
        scales += ["--scale", "%s=%s" % (name, sim.link)]
    return sims, scales


def test_one_stream_carries_every_scales_events_numbered_once(started, folder):
    names = ["a", "b", "c"]
    _, scales = start_sims(started, folder, names, "--load", "walk:5:0.5", "--rate", "20")
    service = started(Service(*scales))
    stream = started(EventStream(service, path="/v1/events"))
    assert stream.status == 200 and "text/event-stream" in stream.head
    snapshots = [stream.next() for _ in names]
    assert [event["event"] for event in snapshots] == ["snapshot"] * 3
    assert sorted(event["data"]["scale"] for event in snapshots) == names
    events = [stream.next() for _ in range(90)]
    ids = [event_number(event) for event in events]
    assert ids == list(range(ids[0], ids[0] + 90)), ids
    assert ids[0] == event_number(snapshots[0]) + 1
    readings = [event for event in events if event["event"] == "reading"]
    assert {event["data"]["scale"] for event in readings} == set(names)
    for name in names:  # each scale's own lines in order
        sequences = [e["data"]["reading"]["sequence"] for e in readings if e["data"]["scale"] == name]
        assert sequences == sorted(sequences) and len(set(sequences)) == len(sequences), (name, sequences)


@pytest.mark.parametrize("path", ["/v1/events", "/v1/scales/sim/events"])
def test_last_event_id_resumes_the_stream_without_a_gap(started, folder, path):
    _, service = live_service(started, folder, "--load", "walk:5:0.5", "--rate", "40")
    stream = started(EventStream(service, path=path))
    seen = [stream.next_named("reading") for _ in range(5)]
    last = seen[-1]
    stream.close()
    left_at = last["data"]["reading"]["sequence"]
    assert wait_for(lambda: service.reading()["sequence"] >= left_at + 20)
    resumed = started(EventStream(service, path=path, headers={"Last-Event-ID": last["id"]}))
    replayed = [resumed.next_named("reading") for _ in range(30)]
    sequences = [event["data"]["reading"]["sequence"] for event in replayed]
    # From the line after the last one seen (a scale's own stream may repeat that line), none missing.
    sequences = [sequence for sequence in sequences if sequence > left_at]
    assert sequences == list(range(left_at + 1, left_at + 1 + len(sequences))), (left_at, sequences)
    assert len(sequences) >= 29
    if path == "/v1/events":
        ids = [event_number(event) for event in replayed]
        assert ids[0] > event_number(last) and ids == sorted(ids)


@pytest.mark.parametrize("path", ["/v1/events", "/v1/scales/sim/events"])
@pytest.mark.parametrize("last_id", ["999999999", "0badc0de-999999999", "not an id"])
def test_a_last_event_id_that_cannot_be_filled_is_said_then_the_state_now(started, folder, path, last_id):
    _, service = live_service(started, folder, "--load", "steady:2")
    stream = started(EventStream(service, path=path, headers={"Last-Event-ID": last_id}))
    gap = stream.next()
    assert gap["event"] == "gap", gap
    assert gap["data"]["last_event_id"] == last_id and gap["data"]["reason"].endswith(".")
    snapshot = stream.next()
    assert snapshot["event"] == "snapshot" and snapshot["data"]["reading"]["state"] == "live"


@pytest.mark.parametrize("path", ["/v1/events", "/v1/scales/sim/events"])
def test_a_last_event_id_from_before_a_restart_gets_the_state_now_not_the_new_runs_events(started, folder, path):
    old_sim = Sim(folder, "--load", "walk:5:0.5", "--rate", "40", link="before")
    old_service = Service("--scale", "sim=" + old_sim.link)
    try:
        assert wait_for(lambda: old_service.reading()["state"] == "live")
        stream = EventStream(old_service, path=path)
        last = [stream.next_named("reading") for _ in range(3)][-1]
        stream.close()
    finally:
        old_service.stop()
        old_sim.stop()
    sim = started(Sim(folder, "--load", "walk:5:0.5", "--rate", "40", link="after"))
    service = started(Service("--scale", "sim=" + sim.link))
    # The new run's own numbering has passed the old id.
    assert wait_for(lambda: service.reading()["sequence"] >= event_number(last) + 40)
    resumed = started(EventStream(service, path=path, headers={"Last-Event-ID": last["id"]}))
    gap = resumed.next()
    assert gap["event"] == "gap", gap
    assert gap["data"]["last_event_id"] == last["id"] and "restarted" in gap["data"]["reason"]
    snapshot = resumed.next()
    assert snapshot["event"] == "snapshot" and snapshot["data"]["reading"]["state"] == "live"
    assert event_run(snapshot) != event_run(last)
    # The new run's events follow, numbered in it.
    later = resumed.next_named("reading")
    assert event_run(later) == event_run(snapshot) and event_number(later) >= event_number(snapshot)


def test_stream_sees_disconnected_then_live(started, folder):
    sim, service = live_service(started, folder, "--load", "steady:1")
    stream = started(EventStream(service))
    stream.next()
    sim.stop()
    gone = stream.next_named("state", condition=lambda e: e["data"]["reading"]["state"] == "disconnected")
    assert gone["data"]["kind"] == "state"
    assert service.reading()["state"] in ("disconnected", "connecting")
    assert service.reading()["stable"] is False
    started(Sim(folder, "--load", "steady:1"))  # the same link comes back
    back = stream.next_named("state", condition=lambda e: e["data"]["reading"]["state"] == "live")
    assert back["data"]["previous"] in ("disconnected", "connecting")
    assert stream.next_named("reading")["data"]["reading"]["state"] == "live"
    assert wait_for(lambda: service.metric('pondrix_reconnects_total{scale="sim"}') >= 1)


def test_stream_says_stale_when_the_scale_falls_silent(started, folder):
    # At rate 0.2 the scale is silent for 5 s between lines; stale comes after 1 s.
    _, service = live_service(started, folder, "--load", "steady:1", "--rate", "0.2")
    stream = started(EventStream(service))
    stale = stream.next_named("state", condition=lambda e: e["data"]["reading"]["state"] == "stale")
    assert stale["data"]["reading"]["stable"] is False


# ---- the long-poll stable read ----

def test_stable_read_met(started, folder):
    _, service = live_service(started, folder, "--load", "steady:4", "--decimals", "1")
    status, _, body = service.get("/v1/scales/sim/stable?timeout_ms=10000")
    assert status == 200, body
    assert body["stable"] is True and body["state"] == "live" and body["net"] == 4.0


def test_stable_read_met_when_the_load_settles(started, folder):
    _, service = live_service(started, folder, "--load", "ramp:0:5:1.5", "--decimals", "1")
    status, _, body = service.get("/v1/scales/sim/stable?timeout_ms=10000")
    assert status == 200, body
    assert body["stable"] is True and body["net"] == 5.0


def test_stable_read_timed_out_on_a_moving_load(started, folder):
    _, service = live_service(started, folder, "--load", "walk:5:1", "--decimals", "2")
    status, _, body = service.get("/v1/scales/sim/stable?timeout_ms=700")
    assert status == 504, body
    assert body["error"] == "timeout" and body["reason"]
    assert body["reading"]["state"] == "live" and body["reading"]["stable"] is False


def test_stable_read_names_a_disconnected_scale(started, folder):
    sim, service = live_service(started, folder, "--load", "walk:5:1")
    sim.stop()
    assert wait_for(lambda: service.reading()["state"] == "disconnected")
    status, _, body = service.get("/v1/scales/sim/stable?timeout_ms=300")
    assert status == 503 and body["error"] == "disconnected", body


def test_stable_read_names_a_stale_scale(started, folder):
    _, service = live_service(started, folder, "--load", "walk:5:1", "--rate", "0.2")
    assert wait_for(lambda: service.reading()["state"] == "stale")
    status, _, body = service.get("/v1/scales/sim/stable?timeout_ms=300")
    assert status == 503 and body["error"] == "stale", body


# ---- access rules ----

def test_a_listen_beyond_loopback_needs_a_token_file(folder):
    for listen in ("0.0.0.0:0", "[::]:0", "10.1.2.3:8470"):
        result = subprocess.run([CLI, "serve", "--scale", "x=" + folder + "/absent", "--listen", listen],
                                capture_output=True, text=True, timeout=DEADLINE)
        assert result.returncode == 2, result
        assert "--token-file" in result.stderr and result.stdout == ""


def test_with_a_token_everything_but_the_page_and_health_needs_it(started, folder, token_file):
    sim = started(Sim(folder, "--load", "steady:2"))
    service = started(Service("--scale", "sim=" + sim.link, "--listen", "0.0.0.0:0", "--token-file", token_file))
    for path in ("/v1/scales", "/v1/scales/sim/reading", "/metrics", "/v1/scales/nobody"):
        status, headers, body = service.get(path)
        assert status == 401 and body["error"] == "unauthorized", path
        assert headers.get("WWW-Authenticate") == "Bearer"
        assert service.get(path, headers={"Authorization": "Bearer wrong-but-long-enough"})[0] == 401
    assert service.get("/v1/scales", headers=AUTH)[0] == 200
    assert service.get("/")[0] == 200 and service.get("/healthz")[0] == 200
    assert service.post("/v1/scales/sim/tare")[0] == 401
    refused = EventStream(service)
    assert refused.status == 401
    refused.close()
    time.sleep(0.5)
    assert "tare" not in command_names(sim)
    assert service.post("/v1/scales/sim/tare", headers=AUTH)[0] == 200
    assert wait_for(lambda: "tare" in command_names(sim))
    code, out, err = service.stop()
    assert code == 0
    assert TOKEN not in out and TOKEN not in err


REBINDING_HOSTS = ["127.0.0.1.attacker.example", "127.attacker.test", "127.1", "127.0.0.01",
                   "0x7f.0.0.1", "2130706433", "localhost.attacker.example", "[::1].attacker.example"]


def test_a_page_whose_name_rebinds_to_loopback_neither_reads_nor_commands(started, folder):
    sim, service = live_service(started, folder, "--load", "steady:2")
    for name in REBINDING_HOSTS:
        host = "%s:%d" % (name, service.port)
        # The page's own origin, as a browser sends it after the rebinding.
        headers = {"Host": host, "Origin": "http://" + host, "Content-Type": "application/json"}
        for method, path in [("GET", "/v1/scales/sim/reading"), ("GET", "/v1/scales/sim/events"),
                             ("POST", "/v1/scales/sim/tare"), ("POST", "/v1/scales/sim/calibrate")]:
            body = {"value": 1, "confirm": True} if method == "POST" else None
            status, _, answer = service.request(method, path, body, headers=headers)
            assert (status, answer["error"]) == (403, "forbidden_host"), (host, path, answer)
    # The session sends in order: had any refused tare reached the scale, it
    # would be recorded before this one.
    own = "127.0.0.1:%d" % service.port
    headers = {"Host": own, "Origin": "http://" + own, "Content-Type": "application/json"}
    assert service.post("/v1/scales/sim/tare", {}, headers=headers)[0] == 200
    assert wait_for(lambda: "tare" in command_names(sim))
    assert command_names(sim).count("tare") == 1 and "calibrate" not in command_names(sim)


@pytest.mark.parametrize("head, error", [
    ("POST /v1/scales/sim/tare HTTP/1.1\r\nContent-Length: 0", "missing_host"),
    ("POST /v1/scales/sim/tare HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\nContent-Length: 0",
     "duplicate_header"),
    ("POST /v1/scales/sim/tare HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1\r\n"
     "Origin: http://evil.example\r\nContent-Length: 0", "duplicate_header"),
])
def test_a_missing_or_repeated_host_or_origin_is_malformed(started, folder, head, error):
    sim, service = live_service(started, folder, "--load", "steady:2")
    with socket.create_connection((service.host, service.port), timeout=DEADLINE) as raw:
        raw.sendall((head + "\r\nConnection: close\r\n\r\n").encode())
        answer = b""
        while chunk := raw.recv(65536):
            answer += chunk
    status_line, _, rest = answer.partition(b"\r\n")
    assert b" 400 " in status_line, answer
    assert json.loads(rest.split(b"\r\n\r\n", 1)[1])["error"] == error
    assert service.post("/v1/scales/sim/tare")[0] == 200
    assert wait_for(lambda: "tare" in command_names(sim))
    assert command_names(sim).count("tare") == 1


def test_commands_from_a_foreign_origin_are_refused(started, folder):
    sim, service = live_service(started, folder, "--load", "steady:2",
                                service_arguments=("--allow-origin", "http://till.local:8080"))
    own = "http://127.0.0.1:%d" % service.port
    for origin, host, expected in [
        ("http://evil.example", None, 403),
        ("null", None, 403),
        ("http://127.0.0.1:1", None, 403),
        ("http://rebound.example:%d" % service.port, "rebound.example:%d" % service.port, 403),
        ("http://till.local:8080", None, 200),
        (own, None, 200),
    ]:
        headers = {"Origin": origin, "Content-Type": "application/json"}
        if host:
            headers["Host"] = host
        before = command_names(sim).count("tare")
        status, answer_headers, body = service.post("/v1/scales/sim/tare", {}, headers=headers)
        assert status == expected, (origin, body)
        if expected == 403:
            assert body["error"] in ("forbidden_origin", "forbidden_host")
            time.sleep(0.3)
            assert command_names(sim).count("tare") == before, origin
        else:
            assert wait_for(lambda: command_names(sim).count("tare") == before + 1), origin
        if origin == "http://till.local:8080":
            assert answer_headers.get("Access-Control-Allow-Origin") == origin
    status, headers, _ = service.request("OPTIONS", "/v1/scales/sim/tare",
                                         headers={"Origin": "http://till.local:8080",
                                                  "Access-Control-Request-Method": "POST"})
    assert status == 204 and "POST" in headers["Access-Control-Allow-Methods"]
    assert service.request("OPTIONS", "/v1/scales/sim/tare", headers={"Origin": "http://evil.example"})[0] == 403


# ---- bad input ----

@pytest.mark.parametrize("method, path, body, status, error", [
    ("GET", "/v1/scales/nobody", None, 404, "unknown_scale"),
    ("POST", "/v1/scales/nobody/tare", None, 404, "unknown_scale"),
    ("GET", "/v1/nothing", None, 404, "not_found"),
    ("POST", "/v1/scales/sim/self-destruct", None, 404, "not_found"),
    ("GET", "/v1/scales/sim/tare", None, 405, "method_not_allowed"),
    ("DELETE", "/v1/scales/sim", None, 405, "method_not_allowed"),
    ("PUT", "/v1/scales/sim/zero", b"{}", 405, "method_not_allowed"),
    ("POST", "/v1/scales/sim/tare", b"{not json", 400, "malformed_json"),
    ("POST", "/v1/scales/sim/preset-tare", b'{"value": "heavy"}', 400, "invalid_value"),
    ("POST", "/v1/scales/sim/preset-tare", b'{"value": -3}', 400, "invalid_value"),
    ("POST", "/v1/scales/sim/preset-tare", b'{"value": 12345678901}', 400, "value_too_long"),
    ("POST", "/v1/scales/sim/calibrate", b'{"value": 2}', 400, "confirm_required"),
    ("POST", "/v1/scales/sim/calibrate", b'{"value": "2", "confirm": true}', 400, "invalid_value"),
    ("GET", "/v1/scales/sim/stable?timeout_ms=soon", None, 400, "invalid_timeout"),
    ("GET", "/v1/scales/sim/stable?timeout_ms=99999999", None, 400, "invalid_timeout"),
    ("POST", "/v1/scales/sim/tare", b"x" * 100000, 413, "payload_too_large"),
])
def test_bad_requests_get_a_reason_and_send_nothing(started, folder, method, path, body, status, error):
    sim, service = live_service(started, folder, "--load", "steady:2", "--decimals", "2")
    got, _, answer = service.request(method, path, body=body, headers={"Content-Type": "application/json"})
    assert got == status, answer
    assert answer["error"] == error and answer["reason"].endswith("."), answer
    time.sleep(0.2)
    assert command_names(sim) == []
    assert service.get("/healthz")[0] == 200


def raw_exchange(service, data, deadline=DEADLINE):
    """Sends bytes as they are; what came back until the server closed."""
    with socket.create_connection((service.host, service.port), timeout=deadline) as raw:
        raw.sendall(data)
        received = b""
        while True:
            chunk = raw.recv(65536)
            if not chunk:
                return received
            received += chunk


def test_garbage_and_huge_headers_get_an_answer_and_a_close(started, folder):
    _, service = live_service(started, folder, "--load", "steady:2")
    assert raw_exchange(service, b"\x00\x01garbage\r\n\r\n").startswith(b"HTTP/1.1 400")
    huge = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + b"a" * 20000 + b"\r\n\r\n"
    assert raw_exchange(service, huge).startswith(b"HTTP/1.1 431")
    assert service.get("/healthz")[0] == 200


def test_a_slow_client_is_closed_and_never_blocks_others(started, folder):
    _, service = live_service(started, folder, "--load", "steady:2", service_arguments=("--request-timeout", "2"))
    slow = socket.create_connection((service.host, service.port), timeout=DEADLINE)
    slow.sendall(b"POST /v1/scales/sim/tare HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 50\r\n\r\n{")
    idle = socket.create_connection((service.host, service.port), timeout=DEADLINE)
    # Meanwhile everyone else is served.
    for _ in range(5):
        assert service.get("/v1/scales/sim/reading")[0] == 200
    # The server ends both within its request timeout (plus a generous margin).
    for connection in (slow, idle):
        assert connection.recv(1024) == b""
        connection.close()
    assert service.get("/healthz")[0] == 200


CROWD = 600
CROWD_HEADS = {
    "idle": b"",  # connect and send nothing
    "slowloris": b"GET /v1/scales/sim/reading HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Wait: ",  # never ends
}


def open_crowd(service, head, crowd):
    """Tops the crowd up to CROWD connections again, as an attacker that
    reconnects would: a closed one is replaced."""
    for index, connection in enumerate(crowd):
        if connection is not None:
            try:
                if connection.recv(1, socket.MSG_DONTWAIT) != b"":
                    continue
            except BlockingIOError:
                continue  # still open
            except OSError:
                pass
            connection.close()
        try:
            fresh = socket.create_connection((service.host, service.port), timeout=DEADLINE)
            if head:
                fresh.sendall(head)
        except OSError:
            fresh = None
        crowd[index] = fresh


@pytest.mark.parametrize("kind", sorted(CROWD_HEADS))
def test_600_silent_or_dribbling_connections_from_one_address_leave_a_till_served(started, folder, kind):
    sim, service = live_service(started, folder, "--load", "steady:2")
    crowd = [None] * CROWD
    waits = []
    try:
        for round_number in range(3):
            open_crowd(service, CROWD_HEADS[kind], crowd)
            began = time.monotonic()
            status, _, body = service.get("/v1/scales/sim/reading")
            assert status == 200, (round_number, body)
            status, _, body = service.post("/v1/scales/sim/tare")
            assert status == 200, (round_number, body)
            waits.append(time.monotonic() - began)
        assert wait_for(lambda: command_names(sim).count("tare") == 3)
    finally:
        for connection in crowd:
            if connection is not None:
                connection.close()
    # The figures for the docs; the test asserts service, not speed.
    print("%s crowd of %d: the till's read and tare took %s s" % (kind, CROWD, ", ".join("%.3f" % w for w in waits)))


HOLDER = "127.0.0.2"  # another loopback address: the client that holds waits
HELD_PER_CLIENT = 32  # streams and waits one address may hold (the documented default)


def send_from(service, source, head):
    connection = socket.create_connection((service.host, service.port), timeout=DEADLINE,
                                          source_address=(source, 0))
    connection.sendall(head)
    return connection


def wait_head(service, path, method="GET"):
    return ("%s %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Length: 0\r\n\r\n"
            % (method, path, service.host, service.port)).encode()


def answered(connection, deadline=DEADLINE):
    """(status, body) of the answer on a raw connection, or None while it holds."""
    connection.settimeout(deadline)
    data = b""
    try:
        while b"\r\n\r\n" not in data or len(data.split(b"\r\n\r\n", 1)[1]) < body_length(data):
            chunk = connection.recv(65536)
            if not chunk:
                break
            data += chunk
    except socket.timeout:
        return None
    if not data:
        return None
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split(b" ", 2)[1]), json.loads(body) if body else None


def body_length(data):
    for line in data.split(b"\r\n\r\n", 1)[0].split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            return int(line.split(b":", 1)[1])
    return 0


def test_520_held_stable_waits_from_one_client_lock_no_one_out_and_free_their_slots_when_it_leaves(
        started, folder):
    sim, service = live_service(started, folder, "--load", "walk:5:1")  # never settles
    held = service.metric('pondrix_http_held{kind="wait"}')
    assert held == 0, held
    crowd = [send_from(service, HOLDER, wait_head(service, "/v1/scales/sim/stable?timeout_ms=60000"))
             for _ in range(520)]
    try:
        assert wait_for(lambda: service.metric('pondrix_http_held{kind="wait"}') == HELD_PER_CLIENT)
        # Everyone else is answered at once, waits included.
        assert service.get("/v1/scales/sim/reading")[0] == 200
        status, _, body = service.post("/v1/scales/sim/tare")
        assert status == 200, body
        status, _, body = service.get("/v1/scales/sim/stable?timeout_ms=300")
        assert status == 504 and body["error"] == "timeout", body
        # The holder's waits beyond its share were refused with a reason, at once.
        refusals = [answered(connection, 1.0) for connection in crowd]
        refused = [answer for answer in refusals if answer is not None]
        assert len(refused) == 520 - HELD_PER_CLIENT, len(refused)
        for status, body in refused:
            assert status == 503 and body["error"] == "too_many_held", body
            assert HOLDER in body["reason"] and body["reason"].endswith("."), body
        # A confirmation wait is held too: refused before anything is sent.
        extra = send_from(service, HOLDER, wait_head(service, "/v1/scales/sim/zero?confirm_within_ms=5000", "POST"))
        status, body = answered(extra)
        extra.close()
        assert status == 503 and body["error"] == "too_many_held", body
        assert "zero" not in command_names(sim)
    finally:
        for connection in crowd:
            connection.close()
    # Gone with their client, long before their 60 s are up.
    assert wait_for(lambda: service.metric('pondrix_http_held{kind="wait"}') == 0)
    burst = [send_from(service, HOLDER, wait_head(service, "/v1/scales/sim/stable?timeout_ms=1000"))
             for _ in range(HELD_PER_CLIENT)]
    try:
        answers = [answered(connection) for connection in burst]
    finally:
        for connection in burst:
            connection.close()
    assert all(answer is not None and answer[0] == 504 and answer[1]["error"] == "timeout"
               for answer in answers), answers


def test_a_burst_of_200_stream_clients_connecting_and_leaving(started, folder):
    sim, service = live_service(started, folder, "--load", "walk:5:0.1", "--rate", "20",
                                service_arguments=("--max-streams", "64"))
    statuses = []
    lock = threading.Lock()

    def client():
        try:
            stream = EventStream(service)
            if stream.status == 200:
                stream.next()
            with lock:
                statuses.append(stream.status)
            stream.close()
        except (OSError, EOFError) as error:
            with lock:
                statuses.append(repr(error))

    threads = [threading.Thread(target=client) for _ in range(200)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(DEADLINE * 2)
    assert len(statuses) == 200
    assert set(statuses) <= {200, 503}, [s for s in statuses if s not in (200, 503)]
    assert 200 in statuses
    # They are all counted out again and the scale is still read.
    assert wait_for(lambda: service.metric('pondrix_stream_clients{scale="sim"}') == 0)
    before = service.reading()["sequence"]
    assert wait_for(lambda: service.reading()["sequence"] > before)
    stream = started(EventStream(service))
    assert stream.status == 200 and stream.next_named("reading")


def test_streams_beyond_the_limit_are_refused_with_a_reason(started, folder):
    _, service = live_service(started, folder, "--load", "steady:1", service_arguments=("--max-streams", "2"))
    kept = [started(EventStream(service)) for _ in range(2)]
    assert [stream.status for stream in kept] == [200, 200]
    extra = EventStream(service)
    assert extra.status == 503 and "too_many_streams" in extra.buffer.decode() + extra.head
    extra.close()
    kept[0].close()

    def opens():
        stream = EventStream(service)
        stream.close()
        return stream.status == 200

    assert wait_for(opens)


# ---- the command line ----

@pytest.mark.parametrize("arguments, says", [
    ([], "Name at least one scale"),
    (["--scale", "counter"], "NAME=DEVICE"),
    (["--scale", "a=/dev/x", "--scale", "a=/dev/y"], "given twice"),
    (["--scale", "a=/dev/x,parity=odd"], "give baud=N, protocol=NAME, framing=8N1 or poll_ms=N"),
    (["--scale", "a=/dev/x,protocol=toledo"], "'toledo' is not a protocol Pondrix speaks; give pondrix, sma"),
    (["--scale", "a=/dev/x,framing=8Y1"], "'8Y1' is not a framing"),
    (["--scale", "a=/dev/x,poll_ms=2000"], "from 1 to 999"),
    (["--scale", "a=/dev/x", "--listen", "localhost"], "HOST:PORT"),
    (["--scale", "a=/dev/x", "--listen", "127.0.0.1:99999"], "0 to 65535"),
    (["--scale", "a=/dev/x", "--allow-origin", "till.local"], "scheme://host"),
    (["--scale", "a=/dev/x", "--max-streams", "none"], "--max-streams"),
    (["--scale", "a=/dev/x", "--config", "/nonexistent/serve.json"], "Cannot read the config file"),
    (["--scale", "a=/dev/x", "--token-file", "/nonexistent/token"], "Cannot read the token file"),
    (["--scale", "a=ftp://x"], "Cannot open scale 'a'"),
])
def test_usage_mistakes_end_in_one_sentence(arguments, says):
    listen = [] if "--listen" in arguments else ["--listen", "127.0.0.1:0"]
    result = subprocess.run([CLI, "serve", *listen, *arguments], capture_output=True, text=True, timeout=DEADLINE)
    assert result.returncode in (1, 2), result
    assert says in result.stderr, result.stderr
    assert len(result.stderr.strip().splitlines()) == 1, result.stderr


def test_a_port_in_use_is_named(started, folder):
    _, service = live_service(started, folder, "--load", "steady:1")
    result = subprocess.run([CLI, "serve", "--scale", "a=/dev/null", "--listen", "127.0.0.1:%d" % service.port],
                            capture_output=True, text=True, timeout=DEADLINE)
    assert result.returncode == 1 and "Cannot listen on" in result.stderr, result


def test_the_config_file_serves_its_scales(started, folder):
    sim = started(Sim(folder, "--load", "steady:2"))
    config = folder + "/serve.json"
    with open(config, "w") as out:
        json.dump({"listen": "127.0.0.1:0", "scales": [{"name": "deck", "device": sim.link, "baud": 9600}]}, out)
    service = started(Service("--config", config))
    assert wait_for(lambda: service.reading("deck")["state"] == "live")


def test_each_scale_is_opened_in_its_own_protocol_and_says_which(started, folder):
    sim = started(Sim(folder, "--load", "steady:2"))
    master, slave = os.openpty()
    try:
        config = folder + "/serve.json"
        with open(config, "w") as out:
            json.dump({"listen": "127.0.0.1:0", "scales": [
                {"name": "deck", "device": sim.link, "protocol": "pondrix"},
                {"name": "lab", "device": os.ttyname(slave), "protocol": "mt-sics", "framing": "8N1",
                 "poll_ms": 200}]}, out)
        service = started(Service("--config", config))
        assert wait_for(lambda: service.reading("deck")["state"] == "live")
        status, _, listing = service.get("/v1/scales")
        assert status == 200
        assert {entry["name"]: entry["protocol"] for entry in listing["scales"]} == {"deck": "pondrix",
                                                                                    "lab": "mt-sics"}
        status, _, lab = service.get("/v1/scales/lab")
        assert status == 200 and lab["protocol"] == "mt-sics"
    finally:
        os.close(slave)
        os.close(master)


def test_every_scales_state_reaches_the_log_from_the_start(started, folder):
    names = ["s%02d" % i for i in range(20)]
    # Fast lines: the first scales are live before the last ones are opened.
    _, scales = start_sims(started, folder, names, "--load", "steady:1", "--rate", "200")
    service = Service(*scales)
    try:
        assert wait_for(lambda: all(service.reading(name)["state"] == "live" for name in names))
    finally:
        code, _, log = service.stop()
    assert code == 0, log
    for name in names:
        assert "scale '%s' is live" % name in log, (name, log)


def test_sigterm_stops_it_cleanly_also_with_clients_attached(started, folder):
    _, service = live_service(started, folder, "--load", "walk:5:1")
    stream = started(EventStream(service))
    stream.next()
    waiting = threading.Thread(target=lambda: service.get("/v1/scales/sim/stable?timeout_ms=60000"), daemon=True)
    waiting.start()
    time.sleep(0.3)
    code, _, err = service.stop()
    assert code == 0, err
    waiting.join(DEADLINE)
    assert not waiting.is_alive()


def sale_script(folder, text):
    path = os.path.join(str(folder), "loads.txt")
    with open(path, "w") as script:
        script.write(text)
    return path


def test_sale_ready_holds_until_a_weight_may_be_sold_and_a_take_arms_the_interlock(started, folder):
    # Empty for a second and a half, then an item the sim flags stable half a second later.
    script = sale_script(folder, "0 0\n1.5 1.25\n")
    sim, service = live_service(started, folder, "--script", script)
    status, _, now = service.get("/v1/scales/sim/sale-ready?timeout_ms=0")
    assert status == 504, now
    assert now["error"] == "not_sale_ready"
    assert now["sale"]["ready"] is False and now["sale"]["reason"] in ("zero", "moving", "settling"), now
    assert now["sale"]["text"] in now["reason"]
    assert now["reading"]["sale"] == now["sale"]

    status, _, ready = service.get("/v1/scales/sim/sale-ready?timeout_ms=10000")
    assert status == 200, ready
    assert ready["net_text"] == "1.25" and ready["stable"] is True and ready["scale"] == "sim"
    assert ready["sale"] == {"ready": True, "reason": "ready", "text": "The weight may be sold."}

    status, _, taken = service.post("/v1/scales/sim/take-sale")
    assert status == 200, taken
    assert taken["ok"] is True and taken["sale"]["ready"] is True
    assert taken["reading"]["net_text"] == "1.25"
    # The same item again: nothing is taken until the platform has been emptied.
    status, _, again = service.post("/v1/scales/sim/take-sale")
    assert status == 409, again
    assert again["error"] == "not_sale_ready"
    assert again["sale"]["reason"] == "not_returned_to_zero"
    assert "Nothing was taken" in again["reason"]
    status, _, held = service.get("/v1/scales/sim/sale-ready?timeout_ms=1500")
    assert status == 504 and held["sale"]["reason"] == "not_returned_to_zero", held
    assert service.reading()["sale"]["reason"] == "not_returned_to_zero"


def test_sale_routes_refuse_what_they_cannot_do(started, folder):
    sim, service = live_service(started, folder, "--load", "steady:-0.3")
    assert service.get("/v1/scales/sim/take-sale")[0] == 405
    assert service.post("/v1/scales/sim/sale-ready")[0] == 405
    status, _, answer = service.get("/v1/scales/sim/sale-ready?timeout_ms=lots")
    assert status == 400 and answer["error"] == "invalid_timeout", answer
    status, _, negative = service.get("/v1/scales/sim/sale-ready?timeout_ms=2000")
    assert status == 504 and negative["sale"]["reason"] == "negative", negative
    status, _, refused = service.post("/v1/scales/sim/take-sale")
    assert status == 409 and refused["sale"]["reason"] == "negative", refused
    sim.stop()
    assert wait_for(lambda: service.reading()["state"] == "disconnected")
    status, _, gone = service.get("/v1/scales/sim/sale-ready?timeout_ms=500")
    assert status == 503 and gone["error"] == "disconnected" and gone["sale"]["reason"] == "not_live", gone


def test_every_streamed_reading_says_whether_it_may_be_sold(started, folder):
    sim, service = live_service(started, folder, "--load", "steady:2.5")
    stream = EventStream(service)
    try:
        reasons = set()
        while "ready" not in reasons:
            event = stream.next_named("reading")
            assert event, reasons
            reasons.add(event["data"]["reading"]["sale"]["reason"])
    finally:
        stream.close()
