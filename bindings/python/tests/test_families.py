"""Every protocol family against the simulator playing a scale of it: a
session opened with one option reads live weights, goes stale when the
scale falls silent and comes back when it answers again, reconnects after a
dropped link, and does the commands its family has, confirmed by the
scale's answer or by the readings where those can show the effect, and told
UNSUPPORTED (nothing written) where they cannot."""
import pytest

from conftest import DEADLINE, TcpPort, wait_for
from pondrix import Scale, State
from pondrix.errors import CannotConfirm, PondrixError, ScaleRefused, UnsupportedCommand

CONFIRMED, UNSUPPORTED, UNCONFIRMABLE = "confirmed", "unsupported", "sent, cannot be confirmed"

# family, the simulator's extra arguments, the unit its readings carry, and
# what a confirmed tare, clear tare and preset tare of 0.5 come to.
FAMILIES = [
    ("pondrix", [], "kg", (CONFIRMED, CONFIRMED, CONFIRMED)),
    ("sma", [], "kg", (CONFIRMED, CONFIRMED, UNCONFIRMABLE)),  # frames carry no tare value
    ("nci", [], "kg", (CONFIRMED, UNSUPPORTED, UNSUPPORTED)),
    ("8217", [], "", (UNCONFIRMABLE, UNCONFIRMABLE, UNSUPPORTED)),  # frames say nothing of the tare
    ("mt-sics", [], "kg", (CONFIRMED, CONFIRMED, CONFIRMED)),  # the balance's own answers
    ("indicator", [], "kg", (UNSUPPORTED, UNSUPPORTED, UNSUPPORTED)),
    ("ad", ["--ack"], "kg", (CONFIRMED, CONFIRMED, CONFIRMED)),
]


def outcome_of(command):
    try:
        command()
    except UnsupportedCommand:
        return UNSUPPORTED
    except CannotConfirm as error:
        assert "was sent" in error.message
        return UNCONFIRMABLE
    except ScaleRefused:
        return "refused"
    except PondrixError as error:
        return f"failed {error.code!r}"
    return CONFIRMED


@pytest.mark.parametrize("family, arguments, unit, expected", FAMILIES, ids=[f[0] for f in FAMILIES])
def test_each_family_reads_and_commands_as_its_scale_can(start_sim, family, arguments, unit, expected):
    sim = start_sim("--protocol", family, "--decimals", "3", "--load", "steady:1.25", *arguments)
    with Scale(sim.path, protocol=family) as scale:
        reading = scale.wait(stable=DEADLINE)
        assert reading.state == State.LIVE
        assert reading.net_text == "1.250"
        assert reading.unit == unit

        tare, clear, preset = expected
        assert outcome_of(lambda: scale.tare(confirm_within=3.0)) == tare
        assert outcome_of(lambda: scale.clear_tare(confirm_within=3.0)) == clear
        assert outcome_of(lambda: scale.preset_tare(0.5, confirm_within=3.0)) == preset
        assert outcome_of(lambda: scale.force_zero(confirm_within=1.0)) == (
            CONFIRMED if family == "pondrix" else UNSUPPORTED)

        # A silent scale is stale, whether it streams or only answers; one
        # that speaks again is live again.
        sim.pause()
        assert wait_for(lambda: scale.state == State.STALE)
        sim.resume()
        assert wait_for(lambda: scale.state == State.LIVE)


@pytest.mark.parametrize("family", ["sma", "8217", "mt-sics", "indicator"])
def test_a_dropped_link_reconnects_whatever_the_family(start_sim, family):
    sim = start_sim("--protocol", family, "--decimals", "3", "--load", "steady:2")
    port = TcpPort(sim.path)
    try:
        with Scale(port.address, protocol=family, reconnect_max=0.2) as scale:
            assert scale.wait(stable=DEADLINE).net_text == "2.000"
            port.hang_up()
            assert wait_for(lambda: scale.state == State.DISCONNECTED)
            port.serve_again()
            assert wait_for(lambda: scale.state == State.LIVE)
            assert scale.read().net_text == "2.000"
    finally:
        port.close()
