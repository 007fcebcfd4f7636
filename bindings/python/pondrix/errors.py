"""The library's error codes and the exceptions that carry them."""
import enum


class ErrorCode(enum.IntEnum):
    """pondrix_error: what a session call returned."""

    OK = 0
    INVALID_ARGUMENT = -1
    NOT_FOUND = -2
    BUSY = -3
    PERMISSION = -4
    UNSUPPORTED_BAUD = -5
    TIMEOUT = -6
    DISCONNECTED = -7
    CLOSED = -8
    NO_MEMORY = -9
    IO = -10
    UNSUPPORTED = -11
    STALE = -12
    IN_CALLBACK = -13
    VALUE_TOO_LONG = -14
    SUPERSEDED = -15
    NOT_SALE_READY = -16
    SCALE_REFUSED = -17


def error_code(value):
    """value as an ErrorCode, or the plain int for a code this binding does
    not know (a newer library)."""
    try:
        return ErrorCode(value)
    except ValueError:
        return value


class SaleReason(enum.IntEnum):
    """pondrix_sale_reason: the rule that keeps a weight from being sold."""

    READY = 0                   # every rule holds
    NOT_LIVE = 1                # no live weight: connecting, stale or disconnected
    MOVING = 2                  # the scale does not flag the weight stable
    SETTLING = 3                # stable, but not yet for settle_ms
    BELOW_MINIMUM = 4           # less than the minimum
    OVER_RANGE = 5              # over the scale's range or the maximum
    NEGATIVE = 6                # below zero (or under the scale's range)
    ZERO = 7                    # nothing on the platform
    WRONG_UNIT = 8              # not in the expected unit
    NOT_RETURNED_TO_ZERO = 9    # a sale was taken and the platform has not been emptied since


def sale_reason(value):
    """value as a SaleReason, or the plain int a newer library may give."""
    try:
        return SaleReason(value)
    except ValueError:
        return value


class Outcome(enum.IntEnum):
    """pondrix_outcome: what became of one weighing command sent with
    confirm_within."""

    CONFIRMED = 0      # a later weight line showed its own effect
    NOT_CONFIRMED = 1  # sent; no line showed its effect in time, or the device was lost first
    SUPERSEDED = 2     # sent; another command went out before its effect showed
    REFUSED = 3        # not sent, or the write failed: nothing to confirm


_OWN_REASON_FIRST = {ErrorCode.INVALID_ARGUMENT, ErrorCode.UNSUPPORTED}


class PondrixError(Exception):
    """A library call failed.

    code        the ErrorCode
    message     the library's sentence for it (pondrix_strerror)
    os_code     the operating system's error code at the failing call, 0 when none
    os_message  the system's text for os_code (or the library's detail), "" when none
    function    the library function that failed
    device      the device it was about, when known
    outcome     for a command sent with confirm_within, what became of it (an
                Outcome); None otherwise
    reading     for a wait or a command sent with confirm_within, the last
                Reading; None otherwise
    """

    outcome = None
    reading = None

    def __init__(self, function, code, message, os_code=0, os_message="", device=None):
        self.function = function
        self.device = device
        self.code = error_code(code)
        self.message = message
        self.os_code = os_code
        self.os_message = os_message if os_message != message else ""
        super().__init__(self._text())

    def _text(self):
        text = self.message
        if self.code in _OWN_REASON_FIRST and self.os_message and not self.os_code:
            # The library's own reason says what to change; its sentence for
            # the code is a C caller's checklist (pointers, sizes), nothing
            # a Python caller can act on, or says the same again.
            text = self.os_message
        elif self.os_code:
            text += f" ({self.os_message}; system error {self.os_code})"
        elif self.os_message:
            text += f" ({self.os_message})"
        return text if self.device is None else f"{self.device}: {text}"


class InvalidArgument(PondrixError, ValueError):
    """A value the library (or the binding, before calling it) refuses."""


class WaitTimeout(PondrixError, TimeoutError):
    """A wait ended before its condition was met. `code` says why nothing
    came (TIMEOUT, STALE or DISCONNECTED); `reading` is the last reading."""

    def __init__(self, function, code, message, reading=None):
        super().__init__(function, code, message)
        self.reading = reading


class Superseded(PondrixError):
    """Another weighing command (from this or any other thread) went to the
    scale before this one's effect showed: the scale may have acted on
    either, so this one is neither confirmed nor refuted. Read the scale and
    send it again if needed; `reading` is the last reading."""


class UnsupportedCommand(InvalidArgument):
    """The scale's protocol has no such command (a clear tare on a family
    without one, say): nothing was written. protocol_names() and
    docs/protocols.md say what each protocol can do."""


class CannotConfirm(PondrixError):
    """The command was sent, but the scale's protocol cannot show in a
    reading whether it took effect (an 8217 scale's weights say nothing of
    the tare): check the scale's display. `message` is the session's
    sentence; `outcome` is NOT_CONFIRMED."""


class ScaleRefused(PondrixError):
    """The scale answered that it cannot do the command now (moving, out of
    range, ...). `reason` is the session's sentence quoting the scale's own
    answer, "" when it kept none; `outcome` and `reading` are as for any
    command sent with confirm_within."""

    def __init__(self, function, code, message, reason=""):
        self.reason = reason
        super().__init__(function, code, message)

    def _text(self):
        return self.reason or self.message


class NotSaleReady(PondrixError):
    """The weight may not be sold now. `reason` is the SaleReason (a plain
    int for one a newer library knows), `reason_text` the library's sentence
    for it (what to show the operator), `reading` the reading judged. `code`
    is NOT_SALE_READY from take_sale(); from wait_sale_ready() TIMEOUT, or
    STALE / DISCONNECTED when the scale is silent or gone, and the exception
    is then also a WaitTimeout."""

    def __init__(self, function, code, message, reason, reason_text, reading=None):
        self.reason = sale_reason(reason)
        self.reason_text = reason_text
        PondrixError.__init__(self, function, code, message)
        self.reading = reading

    def _text(self):
        # The reason's sentence names the rule and what to do; the code's
        # only says that some rule failed.
        return self.reason_text or self.message


class SaleWaitTimeout(NotSaleReady, WaitTimeout):
    """wait_sale_ready() ended with no sale-ready weight: a NotSaleReady that
    is also a WaitTimeout (and so a TimeoutError)."""


_INVALID = {ErrorCode.INVALID_ARGUMENT, ErrorCode.VALUE_TOO_LONG, ErrorCode.UNSUPPORTED,
            ErrorCode.UNSUPPORTED_BAUD}
WAIT_ENDINGS = {ErrorCode.TIMEOUT, ErrorCode.STALE, ErrorCode.DISCONNECTED}


def error_class(code):
    if code == ErrorCode.SUPERSEDED:
        return Superseded
    if code == ErrorCode.SCALE_REFUSED:
        return ScaleRefused
    return InvalidArgument if code in _INVALID else PondrixError
