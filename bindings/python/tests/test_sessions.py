"""Several Scale objects at once, each its own session; a scale that is not
there yet; a network serial device."""
import errno
import os
from decimal import Decimal

import pytest

from pondrix import ErrorCode, PondrixError, Scale, State

from conftest import DEADLINE, TcpPort, wait_for


def test_two_scales_read_their_own_weights_and_commands_reach_only_their_own(start_sim):
    first_sim = start_sim("--decimals", "2", "--load", "steady:1.5")
    second_sim = start_sim("--decimals", "3", "--load", "steady:7.25")
    with Scale(first_sim.path) as first, Scale(second_sim.path) as second:
        assert first.wait(stable=True, timeout=DEADLINE).weight == Decimal("1.50")
        assert second.wait(stable=True, timeout=DEADLINE).weight == Decimal("7.250")
        first.tare()
        assert first.wait(tared=True, timeout=DEADLINE).tare_text == "1.50"
        assert first_sim.receive(4) == b"T3\r\n"
        assert second_sim.received() == b""
        assert second.read().weight == Decimal("7.250") and not second.read().tared
        first.close()
        # Closing one leaves the other reading.
        assert second.wait(next=True, timeout=DEADLINE).weight == Decimal("7.250")
        assert first.state is State.CLOSED and second.state is State.LIVE


def test_a_second_scale_on_the_same_device_is_refused_and_the_first_keeps_it(start_sim):
    sim = start_sim("--decimals", "2", "--load", "steady:3")
    other = start_sim("--decimals", "2", "--load", "steady:9")
    with Scale(sim.path) as owner:
        with pytest.raises(PondrixError) as refused:
            Scale(sim.path)
        assert refused.value.code == ErrorCode.BUSY
        assert refused.value.os_code in (errno.EWOULDBLOCK, errno.EAGAIN, errno.EBUSY)
        assert refused.value.os_message == os.strerror(refused.value.os_code)
        assert sim.path in str(refused.value)
        # Another Scale on another device does not take this one over either.
        with Scale(other.path) as elsewhere:
            assert elsewhere.wait(stable=True, timeout=DEADLINE).weight == Decimal("9.00")
            assert owner.wait(next=True, timeout=DEADLINE).weight == Decimal("3.00")


def test_open_absent_waits_for_the_device_to_appear(start_sim, tmp_path):
    link = str(tmp_path / "later")
    with Scale(link, open_absent=True, reconnect_min=0.05, reconnect_max=0.2) as scale:
        assert scale.state is State.DISCONNECTED
        start_sim("--link", link, "--decimals", "2", "--load", "steady:6")
        assert scale.wait(stable=True, timeout=DEADLINE).weight == Decimal("6.00")


def test_a_network_serial_device_reads_and_takes_commands(start_sim):
    sim = start_sim("--decimals", "3", "--load", "steady:4.5")
    port = TcpPort(sim.path)
    try:
        with Scale(port.address) as scale:
            assert scale.wait(stable=True, timeout=DEADLINE).weight == Decimal("4.500")
            scale.tare()
            assert scale.wait(tared=True, timeout=DEADLINE).tare_text == "4.500"
            assert sim.receive(4) == b"T3\r\n"
    finally:
        port.close()


def test_a_network_device_that_drops_the_connection_is_reconnected(start_sim):
    sim = start_sim("--decimals", "3", "--load", "steady:4.5")
    port = TcpPort(sim.path)
    try:
        with Scale(port.address, reconnect_min=0.05, reconnect_max=0.2) as scale:
            assert scale.wait(stable=True, timeout=DEADLINE).live
            port.hang_up()
            assert wait_for(lambda: scale.state is State.DISCONNECTED)
            port.serve_again()
            assert scale.wait(stable=True, timeout=DEADLINE).weight == Decimal("4.500")
    finally:
        port.close()
