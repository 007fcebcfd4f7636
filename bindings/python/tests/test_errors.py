"""What a host is told when something is wrong: the error code, the
library's sentence, the system's code and text; and no use after close."""
import errno
import math
import os

import pytest

from pondrix import ErrorCode, InvalidArgument, PondrixError, Scale, State, WaitTimeout

from conftest import DEADLINE


def test_a_missing_device_says_not_found_with_the_systems_text(tmp_path):
    missing = str(tmp_path / "no-such-device")
    with pytest.raises(PondrixError) as failure:
        Scale(missing)
    error = failure.value
    assert error.code == ErrorCode.NOT_FOUND and error.function == "pondrix_open"
    assert (error.os_code, error.os_message) == (errno.ENOENT, os.strerror(errno.ENOENT))
    assert error.message.startswith("No such device or host")
    assert str(error).startswith(missing + ": ") and os.strerror(errno.ENOENT) in str(error)


def test_a_refused_network_device_says_not_found_with_the_systems_text():
    with pytest.raises(PondrixError) as failure:
        Scale("tcp://127.0.0.1:1", connect_timeout=2.0)
    assert failure.value.code == ErrorCode.NOT_FOUND
    assert (failure.value.os_code, failure.value.os_message) == (errno.ECONNREFUSED, os.strerror(errno.ECONNREFUSED))


# Each case: the device and options, and the code the Scale is refused with.
BAD_OPEN_CASES = [
    pytest.param("", {}, ErrorCode.INVALID_ARGUMENT, id="empty-name"),
    pytest.param("/dev/pts/0\0x", {}, ErrorCode.INVALID_ARGUMENT, id="nul-in-name"),
    pytest.param("tcp://localhost", {}, ErrorCode.INVALID_ARGUMENT, id="tcp-without-port"),
    pytest.param("tcp://localhost:70000", {}, ErrorCode.INVALID_ARGUMENT, id="tcp-port-out-of-range"),
    pytest.param("udp://localhost:4001", {}, ErrorCode.UNSUPPORTED, id="unknown-scheme"),
    pytest.param("SILENT", {"baud": 0}, ErrorCode.INVALID_ARGUMENT, id="baud-zero"),
    pytest.param("SILENT", {"baud": -9600}, ErrorCode.INVALID_ARGUMENT, id="baud-negative"),
    pytest.param("SILENT", {"baud": 2**40}, ErrorCode.INVALID_ARGUMENT, id="baud-huge"),
    pytest.param("SILENT", {"baud": 9600.5}, ErrorCode.INVALID_ARGUMENT, id="baud-fraction"),
    pytest.param("SILENT", {"baud": 12345}, ErrorCode.UNSUPPORTED_BAUD, id="baud-unsupported"),
    pytest.param("SILENT", {"stale_after": 0}, ErrorCode.INVALID_ARGUMENT, id="stale-after-zero"),
    pytest.param("SILENT", {"stale_after": -1}, ErrorCode.INVALID_ARGUMENT, id="stale-after-negative"),
    pytest.param("SILENT", {"stale_after": math.nan}, ErrorCode.INVALID_ARGUMENT, id="stale-after-nan"),
    pytest.param("SILENT", {"stale_after": "soon"}, ErrorCode.INVALID_ARGUMENT, id="stale-after-text"),
    pytest.param("SILENT", {"reconnect_min": 1.0, "reconnect_max": 0.5}, ErrorCode.INVALID_ARGUMENT,
                 id="reconnect-max-below-min"),
    pytest.param("SILENT", {"connect_timeout": 1e12}, ErrorCode.INVALID_ARGUMENT, id="connect-timeout-huge"),
    pytest.param("SILENT", {"protocol": "dialog06"}, ErrorCode.INVALID_ARGUMENT, id="protocol-unknown"),
    pytest.param("SILENT", {"protocol": "SMA"}, ErrorCode.INVALID_ARGUMENT, id="protocol-upper-case"),
    pytest.param("SILENT", {"framing": 71}, ErrorCode.INVALID_ARGUMENT, id="framing-number"),
    pytest.param("SILENT", {"poll_interval": 0}, ErrorCode.INVALID_ARGUMENT, id="poll-zero"),
    pytest.param("SILENT", {"poll_interval": 1.0}, ErrorCode.INVALID_ARGUMENT, id="poll-not-under-stale"),
]


@pytest.mark.parametrize("device, options, code", BAD_OPEN_CASES)
def test_bad_arguments_to_open_are_refused_with_a_sentence(silent_device, device, options, code):
    with pytest.raises(InvalidArgument) as failure:
        Scale(silent_device if device == "SILENT" else device, **options)
    assert failure.value.code == code
    assert isinstance(failure.value, ValueError)
    text = str(failure.value)
    assert text and "\n" not in text and text.rstrip(")").endswith(".")


# Each case: a refused Scale, and what its sentence starts with: the device
# and the reason, not the library's checklist for C callers.
REASON_FIRST_OPEN_CASES = [
    pytest.param("tcp://localhost", {}, "tcp://localhost: Malformed address; write it as tcp://host:port.",
                 id="tcp-without-port"),
    pytest.param("tcp://127.0.0.1", {}, "tcp://127.0.0.1: Malformed address; write it as tcp://host:port.",
                 id="tcp-address-without-port"),
    pytest.param("/dev/ttyUSB9-absent", {"missing": True},
                 "/dev/ttyUSB9-absent: No such device or host: check the name", id="missing-serial-device"),
    pytest.param("udp://localhost:4001", {},
                 "udp://localhost:4001: Unknown device scheme; use a serial device name or tcp://host:port.",
                 id="unknown-scheme"),
    pytest.param("", {}, "No device given: name a serial port such as COM3 or /dev/ttyUSB0, or tcp://host:port.",
                 id="empty-name"),
    pytest.param("tcp://localhost:70000", {}, "tcp://localhost:70000: Malformed address", id="tcp-port-out-of-range"),
    pytest.param("SILENT", {"reconnect_min": 1.0, "reconnect_max": 0.5},
                 "reconnect_max (0.5 s) is below reconnect_min (1.0 s)", id="reconnect-max-below-min"),
]


@pytest.mark.parametrize("device, options, start", REASON_FIRST_OPEN_CASES)
def test_a_refused_open_leads_with_the_reason(silent_device, device, options, start):
    # A value the library refuses is an InvalidArgument; a device it cannot find is not.
    expected = PondrixError if options.get("missing") else InvalidArgument
    arguments = {name: value for name, value in options.items() if name != "missing"}
    with pytest.raises(expected) as failure:
        Scale(silent_device if device == "SILENT" else device, **arguments)
    text = str(failure.value)
    assert text.startswith(start)
    assert "null pointer" not in text and "pondrix_open" not in text
    # Said once: the library's reason is not repeated after the code's sentence.
    assert text.count("Unknown device scheme") <= 1


def call_with_bad_value(scale, call):
    return {
        "wait-negative-timeout": lambda: scale.wait(stable=True, timeout=-1),
        "wait-nan-timeout": lambda: scale.wait(stable=True, timeout=math.nan),
        "wait-text-timeout": lambda: scale.wait(stable=True, timeout="long"),
        "wait-two-conditions": lambda: scale.wait(next=True, tared=True),
        "wait-no-condition": lambda: scale.wait(stable=False),
        "identify-negative-timeout": lambda: scale.identify(timeout=-1),
        "preset-tare-nan": lambda: scale.preset_tare(math.nan),
        "preset-tare-infinite": lambda: scale.preset_tare(math.inf),
        "preset-tare-text": lambda: scale.preset_tare("heavy"),
        "tare-negative-confirm-within": lambda: scale.tare(confirm_within=-1),
        "preset-tare-nan-confirm-within": lambda: scale.preset_tare(1, confirm_within=math.nan),
        "calibrate-none": lambda: scale.calibrate(None),
        "send-settings-too-many": lambda: scale.send_settings(["1"] * 18),
        "send-settings-field-too-long": lambda: scale.send_settings(["12345678"]),
        "send-settings-hash": lambda: scale.send_settings(["1#"]),
    }[call]()


BAD_CALL_CASES = [
    ("wait-negative-timeout", ErrorCode.INVALID_ARGUMENT),
    ("wait-nan-timeout", ErrorCode.INVALID_ARGUMENT),
    ("wait-text-timeout", ErrorCode.INVALID_ARGUMENT),
    ("wait-two-conditions", ErrorCode.INVALID_ARGUMENT),
    ("wait-no-condition", ErrorCode.INVALID_ARGUMENT),
    ("identify-negative-timeout", ErrorCode.INVALID_ARGUMENT),
    ("preset-tare-nan", ErrorCode.INVALID_ARGUMENT),
    ("preset-tare-infinite", ErrorCode.INVALID_ARGUMENT),
    ("preset-tare-text", ErrorCode.INVALID_ARGUMENT),
    ("tare-negative-confirm-within", ErrorCode.INVALID_ARGUMENT),
    ("preset-tare-nan-confirm-within", ErrorCode.INVALID_ARGUMENT),
    ("calibrate-none", ErrorCode.INVALID_ARGUMENT),
    ("send-settings-too-many", ErrorCode.INVALID_ARGUMENT),
    ("send-settings-field-too-long", ErrorCode.INVALID_ARGUMENT),
    ("send-settings-hash", ErrorCode.INVALID_ARGUMENT),
]


@pytest.mark.parametrize("call, code", BAD_CALL_CASES)
def test_bad_arguments_to_a_scale_are_refused_and_nothing_is_sent(start_sim, call, code):
    sim = start_sim("--decimals", "3", "--load", "steady:1")
    with Scale(sim.path) as scale:
        scale.wait(stable=True, timeout=DEADLINE)
        with pytest.raises(InvalidArgument) as failure:
            call_with_bad_value(scale, call)
        assert failure.value.code == code
        assert scale.read().state is State.LIVE
    assert sim.received() == b""


# Each case: a refused call and the value its sentence names.
REASON_FIRST_CALL_CASES = [
    ("wait-negative-timeout", "-1"),
    ("wait-nan-timeout", "nan"),
    ("identify-negative-timeout", "-1"),
    ("preset-tare-nan", "nan"),
    ("preset-tare-infinite", "inf"),
    ("tare-negative-confirm-within", "-1"),
]


@pytest.mark.parametrize("call, named", REASON_FIRST_CALL_CASES)
def test_a_refused_call_says_which_value_and_what_to_give(scale, call, named):
    with pytest.raises(InvalidArgument) as failure:
        call_with_bad_value(scale, call)
    text = str(failure.value)
    assert text.startswith("The ") and f"not {named}" in text and text.endswith(".")
    assert "null pointer" not in text


@pytest.mark.parametrize("value", [1e12, -123456789.0])
def test_a_value_too_long_for_the_scale_is_refused(scale, scale_side, value):
    scale.wait(stable=True, timeout=DEADLINE)
    with pytest.raises(InvalidArgument) as failure:
        scale.preset_tare(value)
    assert failure.value.code == ErrorCode.VALUE_TOO_LONG
    assert scale_side.received() == b""


USE_AFTER_CLOSE = [
    ("read", ()), ("wait", ()), ("identify", ()), ("settings", ()), ("last_error", ()),
    ("zero", ()), ("force_zero", ()), ("tare", ()), ("zero_point", ()), ("request_settings", ()),
    ("preset_tare", (1,)), ("calibrate", (1,)), ("send_settings", (["2"],)),
    ("tare", (2.0,)), ("preset_tare", (1, 2.0)),
]


@pytest.mark.parametrize("method, arguments", USE_AFTER_CLOSE)
def test_use_after_close_raises_closed_and_sends_nothing(scale_side, method, arguments):
    with Scale(scale_side.path) as scale:
        pass
    assert scale.closed and scale.state is State.CLOSED
    with pytest.raises(PondrixError) as failure:
        getattr(scale, method)(*arguments)
    assert failure.value.code == ErrorCode.CLOSED
    assert not isinstance(failure.value, WaitTimeout)
    scale.close()  # closing again does nothing
    assert scale_side.receive(1, deadline=0.2) == b""


def test_a_closed_device_can_be_opened_again(scale_side):
    with Scale(scale_side.path) as scale:
        assert not scale.closed
    with Scale(scale_side.path) as again:
        again.wait(next=True, timeout=DEADLINE)  # commands go only to a live scale
        again.zero()
        assert scale_side.receive(4) == b"Z4\r\n"


def test_a_scale_dropped_without_close_frees_its_device(scale_side):
    Scale(scale_side.path)  # dropped at once
    with Scale(scale_side.path) as scale:
        assert scale.wait(stable=True, timeout=DEADLINE).live


def test_each_error_code_is_named_as_the_library_names_it():
    from pondrix._library import library

    for code in ErrorCode:
        expected = "PONDRIX_OK" if code == ErrorCode.OK else "PONDRIX_ERR_" + code.name
        assert library.pondrix_error_name(int(code)).decode() == expected


def test_the_protocols_are_the_librarys_and_an_unknown_one_is_told_with_the_valid_ones(silent_device):
    from pondrix import protocol_names

    assert protocol_names() == ["pondrix", "sma", "nci", "8217", "mt-sics", "indicator", "ad"]
    with pytest.raises(InvalidArgument) as failure:
        Scale(silent_device, protocol="toledo")
    assert str(failure.value) == ("protocol 'toledo' is not one the library speaks; give one of pondrix, sma, nci, "
                                  "8217, mt-sics, indicator, ad.")
    # A pseudo-terminal keeps 8N1 whatever is asked of it.
    for name in protocol_names():
        with Scale(silent_device, protocol=name, framing="8N1") as scale:
            assert scale.state == State.CONNECTING
