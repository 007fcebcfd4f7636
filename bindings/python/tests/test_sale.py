"""Selling by weight through a Scale, with pondrix-sim playing the scale:
a settled load is sale-ready, a refused one names its rule, and a sale
taken holds the same weight back until the platform is emptied."""
import ctypes

import pytest

from pondrix import (ErrorCode, InvalidArgument, NotSaleReady, PondrixError, SaleReason, SaleRules, Scale, State,
                     WaitTimeout, _api)
from pondrix._library import library

from conftest import DEADLINE


def test_the_default_rules_are_the_librarys():
    raw = _api.SaleRules()
    library.pondrix_sale_rules_init(ctypes.byref(raw))
    ours = SaleRules().to_struct(lambda struct: None)
    assert [getattr(ours, name) for name, _ in _api.SaleRules._fields_ if name != "size"] == \
        [getattr(raw, name) for name, _ in _api.SaleRules._fields_ if name != "size"]


def test_a_steady_load_becomes_sale_ready_and_is_taken(start_sim):
    sim = start_sim("--decimals", "2", "--load", "steady:1.25")
    with Scale(sim.path) as scale:
        ready = scale.wait_sale_ready(timeout=DEADLINE)
        assert (ready.net_text, ready.unit, ready.stable, ready.state) == ("1.25", "kg", True, State.LIVE)
        taken = scale.take_sale()
        assert (taken.net_text, taken.stable) == ("1.25", True) and taken.sequence >= ready.sequence


# Each case: the sim's load, the rules, and the rule that refuses it once stable.
REFUSED_CASES = [
    pytest.param(("--load", "steady:0.15"), SaleRules(settle=0), SaleReason.BELOW_MINIMUM, id="below-20-divisions"),
    pytest.param(("--load", "steady:1.25"), SaleRules(settle=0, minimum=2), SaleReason.BELOW_MINIMUM,
                 id="below-the-minimum"),
    pytest.param(("--load", "steady:1.25"), SaleRules(settle=0, maximum=1), SaleReason.OVER_RANGE,
                 id="over-the-maximum"),
    pytest.param(("--load", "steady:1.25", "--unit", "lb"), SaleRules(settle=0, unit="kg"), SaleReason.WRONG_UNIT,
                 id="wrong-unit"),
    pytest.param(("--load", "steady:0"), SaleRules(settle=0), SaleReason.ZERO, id="zero"),
]


@pytest.mark.parametrize("load, rules, reason", REFUSED_CASES)
def test_a_refused_load_names_its_rule_and_nothing_is_taken(start_sim, load, rules, reason):
    sim = start_sim("--decimals", "2", *load)
    with Scale(sim.path) as scale:
        scale.set_sale_rules(rules)
        scale.wait(stable=True, timeout=DEADLINE)
        with pytest.raises(NotSaleReady) as waited:
            scale.wait_sale_ready(timeout=0.3)
        assert isinstance(waited.value, WaitTimeout) and waited.value.code == ErrorCode.TIMEOUT
        assert waited.value.reason is reason and waited.value.reading.stable
        with pytest.raises(NotSaleReady) as refused:
            scale.take_sale()
        error = refused.value
        assert (error.code, error.reason, error.function) == (ErrorCode.NOT_SALE_READY, reason, "pondrix_take_sale")
        sentence = library.pondrix_sale_reason_text(reason).decode()
        assert error.reason_text == sentence and str(error) == sentence and sentence.endswith(".")
        assert not isinstance(error, WaitTimeout)


def test_a_sale_taken_holds_the_same_weight_back_until_the_platform_empties(start_sim, tmp_path):
    script = tmp_path / "loads.txt"
    script.write_text("0 1.25\n4 0\n5 1.25\n")
    sim = start_sim("--decimals", "2", "--script", str(script))
    with Scale(sim.path) as scale:
        scale.set_sale_rules(SaleRules(settle=0.1))
        first = scale.wait_sale_ready(timeout=DEADLINE)
        taken = scale.take_sale()
        assert (first.net_text, taken.net_text) == ("1.25", "1.25")
        with pytest.raises(NotSaleReady) as again:
            scale.take_sale()
        assert again.value.reason is SaleReason.NOT_RETURNED_TO_ZERO and again.value.reading.net_text == "1.25"
        with pytest.raises(NotSaleReady) as waited:
            scale.wait_sale_ready(timeout=0)
        assert waited.value.reason is SaleReason.NOT_RETURNED_TO_ZERO
        # The same weight again, after the platform was seen empty.
        second = scale.wait_sale_ready(timeout=DEADLINE)
        assert second.net_text == "1.25" and second.sequence > taken.sequence
        assert scale.take_sale().net_text == "1.25"


# Each case: a field out of range, and the field the sentence names.
BAD_RULES_CASES = [
    pytest.param(dict(settle=-0.1), "settle", id="negative-settle"),
    pytest.param(dict(minimum=float("nan")), "minimum", id="nan-minimum"),
    pytest.param(dict(maximum=-1), "maximum", id="negative-maximum"),
    pytest.param(dict(minimum_divisions=2.5), "minimum_divisions", id="fractional-divisions"),
    pytest.param(dict(zero_band_divisions=-1), "zero_band_divisions", id="negative-zero-band"),
    pytest.param(dict(unit="kgs!"), "unit", id="unit-too-long"),
    pytest.param(dict(unit="k\0"), "unit", id="unit-with-nul"),
]


@pytest.mark.parametrize("fields, named", BAD_RULES_CASES)
def test_bad_rules_are_refused_naming_the_field(scale, fields, named):
    with pytest.raises(InvalidArgument) as failure:
        scale.set_sale_rules(SaleRules(**fields))
    assert str(failure.value).startswith(named + " ") and str(failure.value).endswith(".")


def test_a_closed_scale_refuses_sales_with_closed(scale):
    scale.close()
    for call in (scale.take_sale, lambda: scale.wait_sale_ready(timeout=0), scale.set_sale_rules):
        with pytest.raises(PondrixError) as failure:
            call()
        assert failure.value.code == ErrorCode.CLOSED and not isinstance(failure.value, NotSaleReady)
