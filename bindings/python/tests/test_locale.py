"""A Python host under a decimal-comma locale: locale.setlocale(LC_ALL,
"de_DE.UTF-8") sets the C library's locale for the whole process, the
library's reader included. Weights still read as the scale sent them and
values go out with '.' as the point."""
import ctypes
import locale

import pytest

from pondrix import Scale

from conftest import DEADLINE, wait_for


@pytest.fixture(params=["de_DE.UTF-8", "fr_FR.UTF-8"])
def decimal_comma(request):
    before = locale.setlocale(locale.LC_ALL)
    try:
        locale.setlocale(locale.LC_ALL, request.param)
    except locale.Error:
        pytest.fail(f"{request.param} is not installed (scripts/install-deps.sh generates it)")
    try:
        # The premise: the C library's printf in this process now writes a comma.
        text = ctypes.create_string_buffer(16)
        ctypes.CDLL(None).snprintf(text, len(text), b"%.1f", ctypes.c_double(1.5))
        assert text.value == b"1,5"
        yield request.param
    finally:
        locale.setlocale(locale.LC_ALL, before)


def test_weights_read_as_the_scale_sent_them(decimal_comma, start_sim):
    sim = start_sim("--decimals", "3", "--load", "steady:13.845", "--tare-start", "1.5")
    with Scale(sim.path) as scale:
        reading = scale.wait(stable=True, timeout=DEADLINE)
        assert (reading.net, reading.net_text, str(reading.weight)) == (12.345, "12.345", "12.345")
        assert (reading.tare, reading.tare_text) == (1.5, "1.500")


def test_values_are_sent_with_the_point(decimal_comma, start_sim):
    sim = start_sim("--decimals", "3", "--load", "steady:10")
    with Scale(sim.path) as scale:
        scale.wait(stable=True, timeout=DEADLINE)
        scale.preset_tare(1.5)
        assert sim.receive(14) == b"pTARE:1.500#\r\n"
        assert wait_for(lambda: scale.read().tare_text == "1.500"), scale.read()
        scale.calibrate(2.25)
        assert sim.receive(13) == b"KCAL:2.250#\r\n"
