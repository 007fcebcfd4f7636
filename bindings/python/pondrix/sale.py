"""The rules a till applies before it charges for a weight
(pondrix_sale_rules), checked here so a refusal can name the field."""
import dataclasses
import math

from . import _api
from .errors import ErrorCode, InvalidArgument

_FUNCTION = "pondrix_set_sale_rules"
_INT_MAX = 2**31 - 1


def _invalid(what):
    return InvalidArgument(_FUNCTION, ErrorCode.INVALID_ARGUMENT, what)


def _amount(name, value):
    try:
        number = float(value)
    except (TypeError, ValueError):
        number = math.nan
    if isinstance(value, bool) or not (math.isfinite(number) and number >= 0):
        raise _invalid(f"{name} must be a finite number of 0 or more, not {value!r}.")
    return number


def _count(name, value):
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= _INT_MAX:
        raise _invalid(f"{name} must be a whole number from 0 to {_INT_MAX}, not {value!r}.")
    return value


def _unit(value):
    data = value.encode("ascii") if isinstance(value, str) and value.isascii() else None
    if data is None or len(data) > 3 or b"\0" in data:
        raise _invalid(f"unit must be at most 3 ASCII characters (\"kg\", \"lb\", or \"\" for any), not {value!r}.")
    return data


@dataclasses.dataclass(frozen=True)
class SaleRules:
    """When a weight is sale-ready; the defaults are pondrix_sale_rules_init's.

    settle               seconds the weight stays stable and unchanged
    minimum              > 0: the least weight sold; 0: minimum_divisions decide
    minimum_divisions    the least weight in divisions of the reading's decimals
                         (20 x 0.01 kg = 0.2 kg at two decimals)
    maximum              > 0: the most weight sold; 0: none (over range always refuses)
    allow_zero           sell a zero weight
    allow_negative       sell a negative one (the minimum applies to its magnitude)
    unit                 "" for any, else the unit expected ("kg", "lb"; case and
                         trailing spaces ignored)
    zero_band_divisions  a net within this many divisions of zero counts as
                         the platform emptied after a sale
    """

    settle: float = 0.5
    minimum: float = 0.0
    minimum_divisions: int = 20
    maximum: float = 0.0
    allow_zero: bool = False
    allow_negative: bool = False
    unit: str = ""
    zero_band_divisions: int = 10

    def to_struct(self, init):
        """The struct the library takes, from `init` (pondrix_sale_rules_init)
        and these fields; InvalidArgument names a field out of range."""
        raw = _api.SaleRules()
        init(raw)
        settle_ms = round(_amount("settle", self.settle) * 1000)
        if settle_ms > _INT_MAX:
            raise _invalid(f"settle must be at most {_INT_MAX // 1000} seconds, not {self.settle!r}.")
        raw.settle_ms = settle_ms
        raw.minimum = _amount("minimum", self.minimum)
        raw.minimum_divisions = _count("minimum_divisions", self.minimum_divisions)
        raw.maximum = _amount("maximum", self.maximum)
        raw.allow_zero = 1 if self.allow_zero else 0
        raw.allow_negative = 1 if self.allow_negative else 0
        raw.unit = _unit(self.unit)
        raw.zero_band_divisions = _count("zero_band_divisions", self.zero_band_divisions)
        return raw
