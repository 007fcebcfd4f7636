"""One Scale against the real library, with pondrix-sim playing the scale:
readings, states, waits, iteration and commands."""
import os
import threading
import time
from decimal import Decimal

import pytest

from pondrix import ErrorCode, InvalidArgument, Outcome, OutOfRange, PondrixError, Scale, State, Superseded, WaitTimeout

from conftest import DEADLINE, wait_for

FLAGS_NONE = dict(zero=False, tared=False, stable=False, under_range=False, over_range=False)

# Each case: the sim's display and load, then the reading expected once its
# lines arrived and it settled. Out-of-range cases leave the decimals and so
# the tare's format alone.
READING_CASES = [
    pytest.param(("--decimals", "3", "--load", "steady:13.845", "--tare-start", "1.5"),
                 dict(weight="12.345", net=12.345, tare=1.5, tare_text="1.500", unit="kg", decimals=3,
                      **dict(FLAGS_NONE, tared=True, stable=True)), id="three-decimals"),
    pytest.param(("--decimals", "2", "--unit", "lb", "--capacity", "300", "--load", "steady:-3.5"),
                 dict(weight="-3.50", net=-3.5, tare_text="0.00", unit="lb", decimals=2,
                      **dict(FLAGS_NONE, stable=True)), id="negative-two-decimals"),
    pytest.param(("--decimals", "2", "--load", "steady:0"),
                 dict(weight="0.00", net=0.0, tare_text="0.00", unit="kg", decimals=2,
                      **dict(FLAGS_NONE, zero=True, stable=True)), id="zero"),
    pytest.param(("--decimals", "0", "--unit", "g", "--capacity", "3000", "--load", "steady:1276",
                  "--tare-start", "26"),
                 dict(weight="1250", net=1250.0, tare=26.0, tare_text="26", unit="g ", decimals=0,
                      **dict(FLAGS_NONE, tared=True, stable=True)), id="no-point"),
    pytest.param(("--decimals", "3", "--capacity", "30", "--load", "steady:-5"),
                 dict(weight=OutOfRange.UNDER, net=None, net_text="--UL--", unit="kg",
                      **dict(FLAGS_NONE, under_range=True)), id="under-range"),
    pytest.param(("--decimals", "3", "--unit", "t", "--capacity", "30", "--load", "steady:99"),
                 dict(weight=OutOfRange.OVER, net=None, net_text="--OL--", unit="t ",
                      **dict(FLAGS_NONE, over_range=True)), id="over-range"),
]


def fields_of(reading, names):
    """The named fields, a Decimal weight compared by its text so the scale's
    decimals count."""
    values = {name: getattr(reading, name) for name in names}
    if isinstance(values.get("weight"), Decimal):
        values["weight"] = str(values["weight"])
    return values


@pytest.mark.parametrize("display, expected", READING_CASES)
def test_readings_follow_the_last_weight_line(start_sim, display, expected):
    sim = start_sim(*display)
    with Scale(sim.path) as scale:
        last = {}

        def arrived():
            reading = scale.read()
            last.update(fields_of(reading, expected))
            return last == expected and reading.state is State.LIVE

        assert wait_for(arrived), f"got {last}"
        reading = scale.read()
        assert isinstance(reading.weight, Decimal if isinstance(expected["weight"], str) else OutOfRange)
        assert reading.sequence > 0 and reading.age_ms is not None and reading.age_ms >= 0


def test_a_silent_device_reads_nothing_and_turns_stale(silent_device):
    with Scale(silent_device, stale_after=0.2) as scale:
        first = scale.read()
        assert (first.net, first.tare, first.net_text, first.tare_text, first.unit, first.weight) == (None,) * 6
        assert (first.decimals, first.sequence, first.age_ms, first.stable) == (3, 0, None, False)
        assert first.state in (State.CONNECTING, State.STALE)
        assert wait_for(lambda: scale.state is State.STALE)


def test_a_silent_scale_is_stale_never_stable_and_live_again_when_it_sends(start_sim):
    sim = start_sim("--decimals", "2", "--load", "steady:4.2")
    with Scale(sim.path, stale_after=0.3) as scale:
        assert scale.wait(stable=True, timeout=DEADLINE).live
        sim.pause()
        assert wait_for(lambda: scale.state is State.STALE)
        stale = scale.read()
        assert stale.stable is False and stale.net_text == "4.20"
        with pytest.raises(WaitTimeout) as timed_out:
            scale.wait(stable=True, timeout=0.5)
        assert timed_out.value.code == ErrorCode.STALE
        assert timed_out.value.reading.state is State.STALE
        assert "The scale has stopped sending weights" in str(timed_out.value)
        sim.resume()
        again = scale.wait(stable=True, timeout=DEADLINE)
        assert again.live and again.stable and again.sequence > stale.sequence


@pytest.mark.parametrize("sim_arguments, said", [
    pytest.param(None, "Nothing has arrived from {device} since it opened: check the cable", id="nothing"),
    pytest.param(("--format", "other"), "since it opened, none a weight line (last \"", id="another-format"),
])
def test_a_scale_that_never_sent_a_weight_says_what_came_instead(start_sim, silent_device, sim_arguments, said):
    device = start_sim(*sim_arguments).path if sim_arguments else silent_device
    with Scale(device, stale_after=0.3) as scale:
        assert wait_for(lambda: scale.state is State.STALE)
        with pytest.raises(WaitTimeout) as timed_out:
            scale.wait(stable=True, timeout=0.5)
        assert timed_out.value.code == ErrorCode.STALE
        assert said.format(device=device) in str(timed_out.value)
        assert "stopped sending" not in str(timed_out.value)


def test_a_hang_up_reads_disconnected_until_a_new_scale_comes_at_the_same_link(start_sim, tmp_path):
    link = str(tmp_path / "scale")
    first = start_sim("--link", link, "--decimals", "2", "--load", "steady:2", "--hangup-after", "1.5")
    with Scale(link, reconnect_min=0.05, reconnect_max=0.2) as scale:
        assert scale.wait(stable=True, timeout=DEADLINE).weight == Decimal("2.00")
        assert wait_for(lambda: scale.state is State.DISCONNECTED)
        assert first.wait_exit() == 0
        gone = scale.read()
        assert gone.stable is False
        with pytest.raises(WaitTimeout) as timed_out:
            scale.wait(stable=True, timeout=0.3)
        assert timed_out.value.code == ErrorCode.DISCONNECTED
        start_sim("--link", link, "--decimals", "2", "--load", "steady:5")
        back = scale.wait(stable=True, timeout=DEADLINE)
        assert back.live and back.weight == Decimal("5.00")


# Each case: the sim's load, what to wait for, and whether it comes.
WAIT_CASES = [
    pytest.param(("--load", "steady:3"), dict(stable=True), True, id="stable"),
    pytest.param(("--load", "steady:3"), dict(nonzero=True), True, id="stable-nonzero"),
    pytest.param(("--load", "steady:0"), dict(zeroed=True), True, id="zeroed"),
    pytest.param(("--load", "steady:3"), dict(next=True), True, id="next"),
    pytest.param(("--load", "ramp:0:20:30"), dict(change=True), True, id="change"),
    pytest.param(("--load", "ramp:0:20:30"), dict(stable=True), False, id="stable-never-settles"),
    pytest.param(("--load", "steady:0"), dict(nonzero=True), False, id="stable-but-at-zero"),
    pytest.param(("--load", "steady:3"), dict(tared=True), False, id="never-tared"),
    pytest.param(("--load", "steady:3"), dict(zeroed=True), False, id="never-zeroed"),
]


@pytest.mark.parametrize("load, condition, met", WAIT_CASES)
def test_wait_returns_the_reading_that_met_it_or_times_out_with_the_last(start_sim, load, condition, met):
    sim = start_sim("--decimals", "3", *load)
    with Scale(sim.path) as scale:
        assert wait_for(lambda: scale.state is State.LIVE)
        before = scale.read()
        if met:
            reading = scale.wait(**condition, timeout=DEADLINE)
            assert reading.live
            checks = {"stable": reading.stable, "nonzero": reading.stable and not reading.zero,
                      "zeroed": reading.zero, "next": reading.sequence > before.sequence,
                      "change": reading.net_text != before.net_text}
            assert all(checks[name] for name in condition)
        else:
            with pytest.raises(WaitTimeout) as timed_out:
                scale.wait(**condition, timeout=1.5)
            assert timed_out.value.code == ErrorCode.TIMEOUT
            assert timed_out.value.reading.live
            assert timed_out.value.reading.sequence > before.sequence


def test_wait_with_no_time_answers_at_once(start_sim):
    sim = start_sim("--load", "steady:3")
    with Scale(sim.path) as scale:
        assert scale.wait(stable=True, timeout=DEADLINE).stable
        assert scale.wait(stable=True, timeout=0).stable
        with pytest.raises(WaitTimeout):
            scale.wait(tared=True, timeout=0)


def test_iteration_gives_each_new_line_once_and_ends_when_the_scale_closes(start_sim):
    sim = start_sim("--rate", "20", "--decimals", "3", "--load", "steady:1")
    scale = Scale(sim.path)
    seen = []
    ended = threading.Event()

    def consume():
        for reading in scale:
            seen.append(reading)
        ended.set()

    consumer = threading.Thread(target=consume)
    consumer.start()
    assert wait_for(lambda: len(seen) >= 10)
    scale.close()
    assert ended.wait(DEADLINE)
    consumer.join(DEADLINE)
    sequences = [reading.sequence for reading in seen]
    assert sequences == sorted(set(sequences))
    assert [(reading.state, reading.net_text) for reading in seen] == [(State.LIVE, "1.000")] * len(seen)
    assert list(scale) == []


def test_close_wakes_a_waiter_with_closed(silent_device):
    scale = Scale(silent_device)
    failure = []

    def waiter():
        try:
            scale.wait(stable=True, timeout=None)
        except PondrixError as error:
            failure.append(error)

    thread = threading.Thread(target=waiter)
    thread.start()
    assert wait_for(lambda: thread.is_alive())
    scale.close()
    thread.join(DEADLINE)
    assert not thread.is_alive()
    assert [error.code for error in failure] == [ErrorCode.CLOSED]


COMMAND_CASES = [
    ("zero", (), b"Z4\r\n"),
    ("force_zero", (), b"Z5\r\n"),
    ("tare", (), b"T3\r\n"),
    ("zero_point", (), b"JCAL0:\r\n"),
    ("request_settings", (), b"GETALL\r\n"),
    ("preset_tare", (Decimal("1.5"),), b"pTARE:1.500#\r\n"),
    ("preset_tare", (-2,), b"pTARE:-2.000#\r\n"),
    ("calibrate", (15,), b"KCAL:15.000#\r\n"),
    ("clear_tare", (), b"pTARE:0.000#\r\n"),
]


@pytest.mark.parametrize("method, arguments, sent", COMMAND_CASES)
def test_commands_write_their_bytes(scale, scale_side, method, arguments, sent):
    assert scale.wait(stable=True, timeout=DEADLINE).decimals == 3
    assert getattr(scale, method)(*arguments) is None
    assert scale_side.receive(len(sent)) == sent


def test_values_are_sent_with_the_decimals_of_the_last_weight(start_sim):
    sim = start_sim("--decimals", "2", "--load", "steady:12.5")
    with Scale(sim.path) as scale:
        assert str(scale.wait(stable=True, timeout=DEADLINE).weight) == "12.50"
        scale.preset_tare(Decimal("0.5"))
        assert sim.receive(len(b"pTARE:0.50#\r\n")) == b"pTARE:0.50#\r\n"


def test_a_tare_is_confirmed_by_the_tare_flag(start_sim):
    sim = start_sim("--decimals", "3", "--load", "steady:2.5")
    with Scale(sim.path) as scale:
        loaded = scale.wait(stable=True, timeout=DEADLINE)
        assert not loaded.tared and loaded.net_text == "2.500"
        scale.tare()
        tared = scale.wait(tared=True, timeout=DEADLINE)
        assert tared.tared and tared.tare_text == "2.500"
        assert sim.receive(4) == b"T3\r\n"
        assert scale.wait(stable=True, timeout=DEADLINE).net_text == "0.000"


def test_a_confirmation_needs_the_commands_own_effect(start_sim):
    # Tared at 2.00 already: the tare flag proves nothing about a new preset.
    sim = start_sim("--decimals", "2", "--load", "steady:2.5", "--tare-start", "2", "--capacity", "3")
    with Scale(sim.path) as scale:
        assert scale.wait(stable=True, timeout=DEADLINE).tare_text == "2.00"
        scale.preset_tare(Decimal("3.5"))  # beyond the capacity: the scale keeps its tare
        with pytest.raises(WaitTimeout):
            scale.wait(confirmed=True, timeout=0.5)
        scale.preset_tare(Decimal("1.5"))
        assert scale.wait(confirmed=True, timeout=DEADLINE).tare_text == "1.50"


# Each case: the sim's display and load, the command with confirm_within,
# the bytes it writes, and fields of the reading that confirmed it.
CONFIRMED_CASES = [
    pytest.param(("--load", "steady:2.5"), ("tare", ()), b"T3\r\n", dict(tared=True, tare_text="2.500"), id="tare"),
    pytest.param(("--load", "steady:2.5", "--tare-start", "2"), ("preset_tare", (Decimal("1.5"),)),
                 b"pTARE:1.500#\r\n", dict(tared=True, tare_text="1.500", net_text="1.000"), id="preset-tare"),
    pytest.param(("--load", "steady:0.3", "--capacity", "30"), ("zero", ()), b"Z4\r\n",
                 dict(zero=True, net_text="0.000"), id="zero"),
    pytest.param(("--load", "steady:2"), ("calibrate", (Decimal("2.25"),)), b"KCAL:2.250#\r\n",
                 dict(net_text="2.250"), id="calibrate"),
]


@pytest.mark.parametrize("display, command, sent, expected", CONFIRMED_CASES)
def test_a_command_with_confirm_within_returns_the_reading_that_shows_it(start_sim, display, command, sent, expected):
    sim = start_sim("--decimals", "3", *display)
    with Scale(sim.path) as scale:
        before = scale.wait(stable=True, timeout=DEADLINE)
        method, arguments = command
        reading = getattr(scale, method)(*arguments, confirm_within=DEADLINE)
        assert sim.receive(len(sent)) == sent
        assert reading.sequence > before.sequence and reading.live
        assert {name: getattr(reading, name) for name in expected} == expected


# Each case: the sim, the command, and what it raises: class, code, outcome;
# and what it wrote (the refused ones nothing).
UNCONFIRMED_CASES = [
    pytest.param(("--load", "steady:1"), ("preset_tare", (1e12,)), InvalidArgument, ErrorCode.VALUE_TOO_LONG,
                 Outcome.REFUSED, b"", id="value-too-long"),
    # One line at most, then silence.
    pytest.param(("--load", "steady:1", "--rate", "0.001"), ("tare", ()), PondrixError, ErrorCode.STALE,
                 Outcome.REFUSED, b"", id="silent-scale"),
    pytest.param(("--load", "steady:2.5", "--capacity", "3"), ("preset_tare", (Decimal("3.5"),)), WaitTimeout,
                 ErrorCode.TIMEOUT, Outcome.NOT_CONFIRMED, b"pTARE:3.500#\r\n", id="ignored-by-the-scale"),
]


@pytest.mark.parametrize("display, command, raised, code, outcome, sent", UNCONFIRMED_CASES)
def test_a_command_not_confirmed_raises_with_its_outcome(start_sim, display, command, raised, code, outcome, sent):
    sim = start_sim("--decimals", "3", *display)
    with Scale(sim.path) as scale:
        state = State.STALE if code == ErrorCode.STALE else State.LIVE
        assert wait_for(lambda: scale.state is state)
        method, arguments = command
        with pytest.raises(raised) as failure:
            getattr(scale, method)(*arguments, confirm_within=0.5)
        assert (failure.value.code, failure.value.outcome) == (code, outcome)
        assert failure.value.reading.state is state
        assert sim.receive(len(sent) + 1, deadline=0.5) == sent


def test_a_confirmation_wait_after_a_refused_command_ends_at_once(start_sim):
    sim = start_sim("--load", "steady:1", "--rate", "0.001")
    with Scale(sim.path) as scale:
        assert wait_for(lambda: scale.state is State.STALE)
        with pytest.raises(PondrixError):
            scale.tare()
        ended = []

        def waiter():
            try:
                scale.wait(confirmed=True, timeout=None)
            except PondrixError as error:
                ended.append(error)

        thread = threading.Thread(target=waiter, daemon=True)
        thread.start()
        thread.join(DEADLINE)
        assert not thread.is_alive(), "the wait for a refused command did not end"
        assert [(type(error), error.code) for error in ended] == [(WaitTimeout, ErrorCode.STALE)]


def test_a_command_is_superseded_by_another_sent_before_its_effect_showed(start_sim):
    # Capacity 3: the scale ignores a preset tare of 3.5 and keeps its tare.
    sim = start_sim("--decimals", "2", "--load", "steady:2.5", "--tare-start", "2", "--capacity", "3")
    with Scale(sim.path) as scale:
        assert scale.wait(stable=True, timeout=DEADLINE).tare_text == "2.00"
        outcome = []

        def first_client():
            try:
                outcome.append(scale.preset_tare(Decimal("3.5"), confirm_within=DEADLINE))
            except PondrixError as error:
                outcome.append(error)

        thread = threading.Thread(target=first_client)
        thread.start()
        assert sim.receive(len(b"pTARE:3.50#\r\n")) == b"pTARE:3.50#\r\n"
        scale.preset_tare(Decimal("1.5"))  # the other client's, which the scale acts on
        thread.join(DEADLINE)
        assert not thread.is_alive()
        [error] = outcome
        assert isinstance(error, Superseded), f"the first command ended with {error!r}"
        assert (error.code, error.outcome) == (ErrorCode.SUPERSEDED, Outcome.SUPERSEDED)
        assert scale.wait(confirmed=True, timeout=DEADLINE).tare_text == "1.50"  # the other's own


def test_a_silent_scale_is_sent_no_weighing_command(start_sim):
    sim = start_sim("--load", "steady:1", "--rate", "0.001")
    with Scale(sim.path) as scale:
        assert wait_for(lambda: scale.state is State.STALE)  # one line, then silence
        with pytest.raises(PondrixError) as refused:
            scale.tare()
        assert refused.value.code == ErrorCode.STALE
        assert "nothing was sent" in str(refused.value)
        scale.request_settings()  # a question still goes
        assert sim.receive(8) == b"GETALL\r\n"


def test_identify_waits_for_the_reply(start_sim):
    sim = start_sim("--id", "7654321")
    with Scale(sim.path) as scale:
        assert scale.identify(timeout=DEADLINE) == "7654321"
        query = sim.receive(8)
        assert query[:4] == b"CNT:" and query[6:] == b"\r\n"


def test_identify_times_out_on_a_silent_device(silent_device):
    with Scale(silent_device) as scale:
        with pytest.raises(WaitTimeout) as timed_out:
            scale.identify(timeout=0.3)
        assert timed_out.value.code in (ErrorCode.TIMEOUT, ErrorCode.STALE)


def test_settings_arrive_after_a_request(start_sim):
    sim = start_sim("--decimals", "2", "--load", "steady:1")
    with Scale(sim.path) as scale:
        assert scale.settings() is None
        scale.request_settings()
        assert wait_for(lambda: scale.settings() is not None)
        settings = scale.settings()
        assert settings.decimals == 2 and settings.fields[0] == "2"
        assert len(settings.fields) == 17


def test_line_statistics_tell_noise_from_weights(start_sim):
    sim = start_sim("--load", "steady:1", "--noise", "1", "--seed", "7")
    with Scale(sim.path) as scale:
        assert wait_for(lambda: scale.line_statistics()["weight_lines"] >= 3)
        counts = scale.line_statistics()
        assert counts["undecodable_lines"] >= 1 and counts["bytes"] > 0
        assert counts["frame_errors"] is None  # a pseudo-terminal counts none
        assert counts["last_undecodable"]


def _drain(master):
    """What the library wrote to the line so far."""
    os.set_blocking(master, False)
    written = b""
    try:
        while chunk := os.read(master, 4096):
            written += chunk
    except BlockingIOError:
        pass
    os.set_blocking(master, True)
    return written


def test_a_command_the_protocol_lacks_raises_and_writes_nothing():
    """A continuous indicator has no commands: each one is refused at once."""
    from pondrix import UnsupportedCommand

    master, slave = os.openpty()
    done = threading.Event()

    def stream():
        while not done.is_set():
            os.write(master, b"ST,GS,+  4.876kg\r\n")
            time.sleep(0.1)

    streamer = threading.Thread(target=stream)
    streamer.start()
    try:
        with Scale(os.ttyname(slave), protocol="indicator") as scale:
            assert str(scale.wait(stable=True, timeout=DEADLINE).weight) == "4.876"
            # The pty echoed what came before the library set it raw; nothing since.
            _drain(master)
            for call in (scale.tare, scale.zero, scale.clear_tare, lambda: scale.preset_tare(1),
                         lambda: scale.tare(confirm_within=1.0)):
                with pytest.raises(UnsupportedCommand) as failure:
                    call()
                assert failure.value.code == ErrorCode.UNSUPPORTED
            assert scale.wait(next=True, timeout=DEADLINE).live
            assert _drain(master) == b""
    finally:
        done.set()
        streamer.join()
        os.close(slave)
        os.close(master)
