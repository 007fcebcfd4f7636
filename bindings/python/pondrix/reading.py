"""What a session reports: its state, a reading, the scale's settings."""
import dataclasses
import enum
import typing
from decimal import Decimal, InvalidOperation


class State(enum.IntEnum):
    """pondrix_state: where the session's connection is."""

    CONNECTING = 0    # device open, no weight line yet
    LIVE = 1          # weight lines arrive
    STALE = 2         # no weight line for longer than stale_after
    DISCONNECTED = 3  # the device is gone; the session reopens it
    CLOSED = 4

    def __str__(self):
        return self.name.lower()


class OutOfRange(enum.Enum):
    """What `Reading.weight` gives instead of a number outside the scale's range."""

    UNDER = "--UL--"
    OVER = "--OL--"

    def __str__(self):
        return "under range" if self is OutOfRange.UNDER else "over range"


def _text(raw):
    # Library texts are 8-bit; latin-1 keeps every byte.
    return raw.decode("latin-1")


@dataclasses.dataclass(frozen=True)
class Reading:
    """One snapshot of a session. Before the first weight line the weight
    fields are None; a number out of range has net None and net_text
    "--UL--" or "--OL--". `stable` is True only while the state is LIVE."""

    net: typing.Optional[float]
    tare: typing.Optional[float]
    net_text: typing.Optional[str]   # as the scale's decimals show it: "12.345"
    tare_text: typing.Optional[str]  # with the net's decimals
    unit: typing.Optional[str]       # the scale's two unit characters: "kg", "g "
    decimals: int                    # those of the last weight line; 3 before one
    zero: bool
    tared: bool
    stable: bool
    under_range: bool
    over_range: bool
    state: State
    sequence: int                    # weight lines since the session opened
    age_ms: typing.Optional[int]     # since the last weight line; None before one

    @classmethod
    def from_struct(cls, raw):
        has = bool(raw.has_weight)
        out_of_range = bool(raw.under_range or raw.over_range)
        return cls(
            net=raw.net if has and not out_of_range else None,
            tare=raw.tare if has else None,
            net_text=_text(raw.net_text) if has else None,
            tare_text=_text(raw.tare_text) if has else None,
            unit=_text(raw.unit) if has else None,
            decimals=raw.decimals,
            zero=bool(raw.zero),
            tared=bool(raw.tared),
            stable=bool(raw.stable),
            under_range=bool(raw.under_range),
            over_range=bool(raw.over_range),
            state=State(raw.state),
            sequence=raw.sequence,
            age_ms=raw.age_ms if raw.age_ms >= 0 else None,
        )

    @property
    def weight(self):
        """The net weight as a Decimal keeping the scale's decimals, an
        OutOfRange member, or None before any weight line."""
        for out_of_range in OutOfRange:
            if self.net_text == out_of_range.value:
                return out_of_range
        if self.net_text is None:
            return None
        try:
            return Decimal(self.net_text)
        except InvalidOperation:
            return None

    @property
    def live(self):
        return self.state is State.LIVE


@dataclasses.dataclass(frozen=True)
class Settings:
    """The last settings record the scale sent: its 17 raw fields, and the
    first as the decimals (None when it is not a digit)."""

    decimals: typing.Optional[int]
    fields: typing.Tuple[str, ...]

    @classmethod
    def from_struct(cls, raw):
        fields = tuple(_text(field.value) for field in raw.fields)
        return cls(decimals=raw.decimals if raw.decimals >= 0 else None, fields=fields)
