"""The binding against the real library, with a pty playing the scale."""
import os
import shutil
from decimal import Decimal

import pytest

import pondrix
from pondrix import Flags, OutOfRange, PondrixError, Scale

from conftest import DEADLINE, fresh_python, wait_for, weight_line

PACKAGE_DIR = os.path.dirname(pondrix.__file__)


def run_python(code, cwd, **environment):
    """Runs code in a fresh interpreter (a library with nothing received yet)
    and returns its standard output."""
    completed = fresh_python(code, cwd, os.path.dirname(PACKAGE_DIR), **environment)
    assert completed.returncode == 0, completed.stderr
    return completed.stdout.strip()


def test_fresh_library_reads_nothing(tmp_path):
    output = run_python("""
        from pondrix import Scale
        scale = Scale(device="/dev/null")
        print(scale.weight, scale.tare, scale.unit, scale.point_number, tuple(scale.flags))
        """, tmp_path)
    assert output == "None None None 3 (False, False, False, False, False)"


FLAGS_NONE = dict(zero=False, tare=False, stable=False, under_range=False, over_range=False)

# Each case: the line's fields, then the readings expected once it arrived.
# Out-of-range cases leave the point number and so the tare's format alone.
READING_CASES = [
    pytest.param((b"  1.500", b"  12.345", b"kg", b" NT S"),
                 dict(weight="12.345", tare="1.500", unit="kg", point_number=3,
                      flags=Flags(**dict(FLAGS_NONE, tare=True, stable=True))), id="three-decimals"),
    pytest.param((b"  0.000", b" -003.50", b"lb", b"Z G S"),
                 dict(weight="-3.50", tare="0.00", unit="lb", point_number=2,
                      flags=Flags(**dict(FLAGS_NONE, zero=True, stable=True))), id="negative-two-decimals"),
    pytest.param((b"   25.5", b"    1250", b" g", b"  G M"),
                 dict(weight="1250", tare="26", unit=" g", point_number=0, flags=Flags(**FLAGS_NONE)),
                 id="no-point"),
    pytest.param((b"  0.000", b"  00.000", b"kg", b"  G U"),
                 dict(weight=OutOfRange.UNDER, unit="kg", flags=Flags(**dict(FLAGS_NONE, under_range=True))),
                 id="under-range"),
    pytest.param((b"  0.000", b"  99.999", b"t ", b"  G O"),
                 dict(weight=OutOfRange.OVER, unit="t ", flags=Flags(**dict(FLAGS_NONE, over_range=True))),
                 id="over-range"),
]


def readings(scale, names):
    # weight first: reading it sets the point number the others use.
    values = {"weight": scale.weight}
    for name in names:
        if name != "weight":
            values[name] = getattr(scale, name)
    return values


def as_expected(values):
    """Numbers compared by their text, so the scale's decimals count."""
    return {name: str(value) if isinstance(value, Decimal) else value for name, value in values.items()}


@pytest.mark.parametrize("fields, expected", READING_CASES)
def test_readings_follow_the_last_weight_line(scale, scale_side, fields, expected):
    scale_side.send(weight_line(*fields))
    last = {}

    def arrived():
        last.update(as_expected(readings(scale, expected)))
        return last == expected

    assert wait_for(arrived), f"got {last}"
    weight = scale.weight
    assert isinstance(weight, Decimal if isinstance(expected["weight"], str) else OutOfRange)


def settle_point_number(scale, scale_side, net=b"   0.000"):
    scale_side.send(weight_line(b"  0.000", net, b"kg", b"  G S"))
    assert wait_for(lambda: str(scale.weight) == net.decode().strip())


COMMAND_CASES = [
    ("zero", (), b"Z4\r\n"),
    ("force_zero", (), b"Z5\r\n"),
    ("tare_now", (), b"T3\r\n"),
    ("zero_point", (), b"JCAL0:\r\n"),
    ("request_settings", (), b"GETALL\r\n"),
    ("preset_tare", (Decimal("1.5"),), b"pTARE:1.500#\r\n"),
    ("preset_tare", (-2,), b"pTARE:-2.000#\r\n"),
    ("calibrate", (15,), b"KCAL:15.000#\r\n"),
]


@pytest.mark.parametrize("method, arguments, sent", COMMAND_CASES)
def test_commands_write_their_bytes(scale, scale_side, method, arguments, sent):
    settle_point_number(scale, scale_side)
    assert getattr(scale, method)(*arguments) is None
    assert scale_side.receive(len(sent)) == sent


def test_values_are_sent_with_the_decimals_of_the_last_weight(scale, scale_side):
    settle_point_number(scale, scale_side, net=b"   12.50")
    scale.preset_tare(Decimal("0.5"))
    assert scale_side.receive(len(b"pTARE:0.50#\r\n")) == b"pTARE:0.50#\r\n"


def test_identification_answers_from_the_previous_reply(scale, scale_side):
    scale.identification()
    query = scale_side.receive(8)
    assert query[:4] == b"CNT:" and query[6:] == b"\r\n"
    scale_side.send(b"CNT:7654321\r\n")
    assert wait_for(lambda: scale.identification() == "7654321")


def test_context_manager_closes_and_can_reopen(scale_side):
    with Scale(device=scale_side.path) as scale:
        assert scale.is_open
    assert not scale.is_open
    with pytest.raises(PondrixError) as failure:
        scale.zero()
    assert failure.value.result == 0
    with Scale(device=scale_side.path) as again:
        again.zero()
        assert scale_side.receive(4) == b"Z4\r\n"


CLOSED_COMMANDS = [("zero", ()), ("force_zero", ()), ("tare_now", ()), ("zero_point", ()),
                   ("request_settings", ()), ("preset_tare", (1,)), ("calibrate", (1,))]


@pytest.mark.parametrize("method, arguments", CLOSED_COMMANDS)
def test_commands_without_an_open_scale_raise_the_result(scale_side, method, arguments):
    scale = Scale(device=scale_side.path)
    with pytest.raises(PondrixError) as failure:
        getattr(scale, method)(*arguments)
    assert failure.value.result == 0
    assert scale_side.receive(1, deadline=0.2) == b""


def test_identification_without_an_open_scale_raises():
    with pytest.raises(PondrixError):
        Scale(device="/dev/null").identification()


def test_open_failure_raises_the_result(tmp_path):
    with pytest.raises(PondrixError) as failure:
        with Scale(device=tmp_path / "no-such-device"):
            pass
    assert failure.value.result == -1


@pytest.mark.parametrize("arguments", [{}, {"port": 1, "device": "/dev/ttyUSB0"}])
def test_scale_needs_exactly_one_of_port_and_device(arguments):
    with pytest.raises(ValueError):
        Scale(**arguments)


def copy_package(destination):
    shutil.copytree(PACKAGE_DIR, destination / "pondrix", ignore=shutil.ignore_patterns("__pycache__"))
    return destination


LOADED_FROM = "import pondrix; print(pondrix.library_path())"


def test_library_beside_the_package_comes_first(tmp_path):
    package_root = copy_package(tmp_path / "site")
    beside = package_root / "pondrix" / os.path.basename(pondrix.library_path())
    shutil.copy(pondrix.library_path(), beside)
    env = {"PYTHONPATH": str(package_root), "PONDRIX_LIBRARY": pondrix.library_path()}
    assert run_python(LOADED_FROM, tmp_path, **env) == str(beside)


@pytest.mark.parametrize("as_directory", [False, True], ids=["file", "directory"])
def test_environment_variable_comes_next(tmp_path, as_directory):
    package_root = copy_package(tmp_path / "site")
    chosen = tmp_path / "chosen"
    chosen.mkdir()
    library = chosen / os.path.basename(pondrix.library_path())
    shutil.copy(pondrix.library_path(), library)
    env = {"PYTHONPATH": str(package_root), "PONDRIX_LIBRARY": str(chosen if as_directory else library)}
    assert run_python(LOADED_FROM, tmp_path, **env) == str(library)
