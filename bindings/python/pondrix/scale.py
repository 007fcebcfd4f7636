"""The Pythonic face of the library: one Scale, opened as a context manager.

The library keeps a single connection per process; a Scale is that
connection. Readings answer from the last lines the scale sent and never
wait; commands are written and return without waiting for a reply.
"""
import collections
import enum
import sys
from decimal import Decimal, InvalidOperation

from ._library import PondrixError, library

_OPEN_SUCCESS = 1
_COMMAND_SUCCESS = 1


class OutOfRange(enum.Enum):
    """What `Scale.weight` gives instead of a number outside the scale's range."""

    UNDER = "--UL--"
    OVER = "--OL--"

    def __str__(self):
        return "under range" if self is OutOfRange.UNDER else "over range"


Flags = collections.namedtuple("Flags", "zero tare stable under_range over_range")
Flags.__doc__ = "The scale's status flags from its last weight line."


def _text(raw):
    # Library texts are 8-bit; latin-1 keeps every byte.
    return None if raw is None else raw.decode("latin-1")


def _decimal(raw):
    text = _text(raw)
    if text is None:
        return None
    try:
        return Decimal(text)
    except InvalidOperation:
        return None


class Scale:
    """A scale on a serial port: `port` is the port number (COMn on Windows,
    /dev/ttyS(n-1) on Linux), `device` a device path (Linux only). The
    library has one connection per process, so one Scale is open at a time."""

    def __init__(self, port=None, device=None, baud=9600):
        if (port is None) == (device is None):
            raise ValueError("give exactly one of port and device")
        if device is not None and sys.platform == "win32":
            raise ValueError("device paths work on Linux only; give port")
        self.port = port
        self.device = device
        self.baud = baud
        self._open = False

    # ---- connection ----

    def open(self):
        if self.device is not None:
            result = library.OpenDevice(str(self.device).encode(), self.baud)
        else:
            result = library.OpenPort(self.port, self.baud)
        if result != _OPEN_SUCCESS:
            # -1: the port could not be opened or configured; 2: another
            # Scale of this process is open (its reader now reads this port).
            raise PondrixError("OpenDevice" if self.device is not None else "OpenPort", result)
        self._open = True
        return self

    def close(self):
        if self._open:
            library.CloseScale()
            self._open = False

    @property
    def is_open(self):
        return self._open

    def __enter__(self):
        return self.open()

    def __exit__(self, *exc_info):
        self.close()

    # ---- readings ----

    @property
    def weight(self):
        """Net weight as a Decimal with the scale's decimals, an OutOfRange
        member, or None before any usable weight line."""
        raw = library.GetStringWeight()
        for state in OutOfRange:
            if raw == state.value.encode():
                return state
        return _decimal(raw)

    @property
    def tare(self):
        """Tare as a Decimal shown with point_number decimals, or None."""
        return _decimal(library.GetTareValue())

    @property
    def unit(self):
        return _text(library.GetWeightUnit())

    @property
    def point_number(self):
        """Decimals in use: those of the last weight read (3 before any)."""
        return library.GetPointNumer()

    @property
    def flags(self):
        return Flags(
            zero=bool(library.IsZero()),
            tare=bool(library.IsTare()),
            stable=bool(library.IsStable()),
            under_range=bool(library.IsLoad()),
            over_range=bool(library.IsOverLoad()),
        )

    # ---- commands (each raises PondrixError when it was not written) ----

    def zero(self):
        """Zero the scale if it is stable."""
        self._command("Zero")

    def force_zero(self):
        self._command("ForceZero")

    def tare_now(self):
        """Tare the load on the scale."""
        self._command("Tare")

    def preset_tare(self, value):
        """Preset tare, sent with point_number decimals."""
        self._command("SetPreTare", float(value))

    def calibrate(self, value):
        """Span calibration with a reference weight, sent with point_number decimals."""
        self._command("SetCalibration", float(value))

    def zero_point(self):
        """Set the calibration zero point."""
        self._command("SetZeroPoint")

    def request_settings(self):
        self._command("GetSettings")

    def identification(self):
        """Sends the identification query and returns the code of the last
        reply, or None while none has arrived (the reply to this query is
        seen by the next call)."""
        if not self._open:
            raise PondrixError("GetISN", None)
        return _text(library.GetISN())

    def _command(self, name, *arguments):
        result = getattr(library, name)(*arguments)
        if result != _COMMAND_SUCCESS:
            raise PondrixError(name, result)
