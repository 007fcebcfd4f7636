"""A Scale is one session of the library: its own device, reader thread and
readings. Any number may be open at once; none can reach another's scale.

Readings never wait for the scale; waits block (without holding the GIL)
until a condition is met or the timeout passes; commands are written and
return without waiting for the scale to act, unless given confirm_within:
then they wait for that command's own outcome.
"""
import ctypes
import math
import os
import threading
import time
import weakref

from . import _api
from ._library import library
from .errors import (WAIT_ENDINGS, CannotConfirm, ErrorCode, InvalidArgument, NotSaleReady, Outcome, PondrixError, SaleReason,
                     SaleWaitTimeout, ScaleRefused, Superseded, UnsupportedCommand, WaitTimeout, error_class)
from .reading import Reading, Settings, State
from .sale import SaleRules

_INT_MAX = 2**31 - 1
_IDENTIFICATION_SIZE = 64  # room for any family's code, such as an MT-SICS serial number

# Long waits run in slices, so that Ctrl-C and a close from Python are seen
# between them; the library wakes a slice as soon as its condition is met.
_SLICE = 0.25  # seconds

# pondrix_wait_for
_NEXT, _CHANGE, _STABLE, _STABLE_NONZERO, _TARED, _ZEROED, _CONFIRMED = range(7)
# pondrix_command_kind
_ZERO, _FORCE_ZERO, _TARE, _ZERO_POINT, _PRESET_TARE, _CALIBRATE, _CLEAR_TARE = range(1, 8)


def protocol_names():
    """The protocol families the library speaks, in its order: "pondrix"
    (the default, the compatibility functions' format), "sma", "nci",
    "8217", "mt-sics", "indicator", "ad"."""
    names = []
    while True:
        name = library.pondrix_protocol_name(len(names))
        if name is None:
            return names
        names.append(name.decode("ascii"))


def _protocol_bytes(protocol):
    names = protocol_names()
    if protocol not in names:
        raise _invalid("pondrix_open", f"protocol {protocol!r} is not one the library speaks; give one of "
                       f"{', '.join(names)}.")
    return protocol.encode("ascii")


def _framing_bytes(framing):
    if not isinstance(framing, str) or not framing.isascii():
        raise _invalid("pondrix_open", f"framing must be a text such as \"8N1\", \"7E1\" or \"7O1\", not "
                       f"{framing!r}.")
    return framing.encode("ascii")


def _sentence(code):
    return library.pondrix_strerror(code).decode("latin-1")


def _reason_text(reason):
    return library.pondrix_sale_reason_text(reason).decode("latin-1")


def _invalid(function, what):
    return InvalidArgument(function, ErrorCode.INVALID_ARGUMENT, what)


def _whole(function, name, value, low=1):
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= _INT_MAX:
        raise _invalid(function, f"{name} must be a whole number from {low} to {_INT_MAX}, not {value!r}.")
    return value


def _milliseconds(function, name, seconds):
    try:
        value = float(seconds)
    except (TypeError, ValueError):
        value = math.nan
    if not 0.001 <= value <= _INT_MAX / 1000:
        raise _invalid(function, f"{name} must be a number of seconds from 0.001 to {_INT_MAX // 1000}, not {seconds!r}.")
    return int(round(value * 1000))


def _device_bytes(device):
    name = os.fsencode(device) if not isinstance(device, bytes) else device
    if not name:
        raise _invalid("pondrix_open", "No device given: name a serial port such as COM3 or /dev/ttyUSB0, or "
                       "tcp://host:port.")
    if b"\0" in name:
        raise _invalid("pondrix_open", "The device name holds a NUL character: give the name without it.")
    return name


def _outcome(value):
    """value as an Outcome, or the plain int a newer library may give."""
    try:
        return Outcome(value)
    except ValueError:
        return value


def _changed(before, after):
    keys = ("net_text", "tare_text", "unit", "zero", "tared", "stable", "under_range", "over_range")
    return any(getattr(before, key) != getattr(after, key) for key in keys)


class Scale:
    """A scale opened at once by device name: "COM3" or "\\\\.\\COM12" on
    Windows, "/dev/ttyUSB0", a by-id link or a pty on Linux, or
    "tcp://host:port" for a network serial device.

    baud             the serial port's rate (ignored for tcp://)
    stale_after      seconds of silence after which a live scale turns stale
    reconnect        reopen the device by itself after it failed
    reconnect_min/_max  the first and the longest delay between reopen tries, seconds
    connect_timeout  bound on a tcp:// connect, seconds
    open_absent      when True, a device that cannot be opened yet gives a
                     disconnected Scale that keeps trying, instead of an error
    log_directory    a folder for the daily log of the lines; None: no log
    protocol         the scale's protocol family (protocol_names()); None: "pondrix"
    framing          data bits, parity, stop bits: "8N1", "7E1", "7O1"...; None:
                     the protocol's own (ignored for tcp://)
    poll_interval    seconds between requests to a scale that only answers;
                     None: the protocol's own rate; shorter than stale_after

    Raises PondrixError (code NOT_FOUND, BUSY, PERMISSION, ...) when the
    device cannot be opened, InvalidArgument for a value out of range.
    """

    def __init__(self, device, baud=9600, stale_after=1.0, reconnect=True, *, reconnect_min=0.1,
                 reconnect_max=2.0, connect_timeout=3.0, open_absent=False, log_directory=None, protocol=None,
                 framing=None, poll_interval=None):
        self.device = device
        options = _api.Options()
        library.pondrix_options_init_size(ctypes.byref(options), ctypes.sizeof(options))
        options.baud_rate = _whole("pondrix_open", "baud", baud)
        options.stale_after_ms = _milliseconds("pondrix_open", "stale_after", stale_after)
        options.reconnect = 1 if reconnect else 0
        options.reconnect_min_ms = _milliseconds("pondrix_open", "reconnect_min", reconnect_min)
        options.reconnect_max_ms = _milliseconds("pondrix_open", "reconnect_max", reconnect_max)
        options.connect_timeout_ms = _milliseconds("pondrix_open", "connect_timeout", connect_timeout)
        if options.reconnect_max_ms < options.reconnect_min_ms:
            raise _invalid("pondrix_open", f"reconnect_max ({reconnect_max!r} s) is below reconnect_min "
                           f"({reconnect_min!r} s): give a reconnect_max of at least reconnect_min.")
        options.open_absent = 1 if open_absent else 0
        if log_directory is not None:
            options.log_directory = os.fsencode(log_directory)
        if protocol is not None:
            options.protocol = _protocol_bytes(protocol)
        if framing is not None:
            options.framing = _framing_bytes(framing)
        if poll_interval is not None:
            options.poll_interval_ms = _milliseconds("pondrix_open", "poll_interval", poll_interval)
            if options.poll_interval_ms >= options.stale_after_ms:
                raise _invalid("pondrix_open", f"poll_interval ({poll_interval!r} s) must be shorter than "
                               f"stale_after ({stale_after!r} s), or every answering scale would turn stale.")
        handle = _api.Handle()
        why = _api.ErrorInfo()
        library.pondrix_error_info_init(ctypes.byref(why))
        result = library.pondrix_open(_device_bytes(device), ctypes.byref(options), ctypes.byref(handle),
                                      ctypes.byref(why))
        if result != ErrorCode.OK:
            raise self._error_from_info("pondrix_open", result, why, device)
        self._handle = handle.value
        self._close_lock = threading.Lock()
        # A Scale dropped without close() still stops its reader.
        self._finalizer = weakref.finalize(self, library.pondrix_close, handle.value)

    def __repr__(self):
        return f"<pondrix.Scale {self.device!r} {self.state}>"

    # ---- closing ----

    def close(self):
        """Stops the reader and closes the device; waits in other threads end
        with code CLOSED. Closing again does nothing."""
        with self._close_lock:
            self._handle = None
            self._finalizer()

    @property
    def closed(self):
        return self._handle is None

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    # ---- readings ----

    def read(self):
        """The current Reading; never waits."""
        raw = self._new_reading()
        self._check("pondrix_read", library.pondrix_read(self._live_handle("pondrix_read"), ctypes.byref(raw)))
        return Reading.from_struct(raw)

    @property
    def state(self):
        """The session's State (CLOSED once closed)."""
        return State.CLOSED if self._handle is None else self.read().state

    def wait(self, stable=None, *, nonzero=False, next=False, change=False, tared=False, zeroed=False,
             confirmed=False, timeout=2.0):
        """Blocks until one condition is met and returns the Reading that met it:
        stable   a stable live weight (the default; at once if there is one);
                 with nonzero=True also not at zero
        next     the next weight line
        change   net, tare, unit or a flag differs from now
        tared    the tare flag shows (it may have shown before)
        zeroed   the zero flag shows (it may have shown before)
        confirmed  a weight line after this Scale's last weighing command
                 shows that command's effect: the zero flag after a zero,
                 a tare set, cleared or replaced after tare(), the preset
                 value after preset_tare(), net plus tare after calibrate().
                 Raises Superseded when another command went out first,
                 and the refusal at once when that command was refused.
                 Where several threads send commands, give the command
                 confirm_within instead: that waits for its own outcome.
        timeout  seconds; 0 does not wait; None waits until met or closed.
        Raises WaitTimeout (code TIMEOUT, or STALE / DISCONNECTED when that
        is why nothing came, with .reading the last one), PondrixError with
        code CLOSED when the Scale closes meanwhile."""
        chosen = [name for name, wanted in (("next", next), ("change", change), ("tared", tared),
                                            ("zeroed", zeroed), ("confirmed", confirmed)) if wanted]
        if stable or nonzero:
            chosen.append("stable")
        if len(chosen) > 1 or (stable is False and not chosen):
            raise _invalid("pondrix_wait", "Wait for one condition: stable (with or without nonzero), next, change, "
                           f"tared, zeroed or confirmed, not {', '.join(chosen) or 'none'}.")
        condition = {"next": _NEXT, "change": _CHANGE, "tared": _TARED, "zeroed": _ZEROED,
                     "confirmed": _CONFIRMED}.get(
            chosen[0] if chosen else "stable", _STABLE_NONZERO if nonzero else _STABLE)
        return self._wait(condition, timeout)

    def __iter__(self):
        """The reading after each new weight line, until the Scale closes.
        A slow consumer gets the newest reading and skips those between; it
        never sees one twice. Silence (stale, disconnected) just waits."""
        try:
            last = self.read().sequence
        except PondrixError as error:
            if error.code == ErrorCode.CLOSED:
                return
            raise
        while True:
            code, reading = self._wait_once(_NEXT, _SLICE)
            if code == ErrorCode.CLOSED:
                return
            if code != ErrorCode.OK and code not in WAIT_ENDINGS:
                self._check("pondrix_wait", code)
            if reading.sequence > last:
                last = reading.sequence
                yield reading

    # ---- selling by weight ----

    def set_sale_rules(self, rules=None):
        """Replaces this Scale's SaleRules (None: the defaults); they apply
        from the next reading on and leave a sale taken in force."""
        rules = SaleRules() if rules is None else rules
        if not isinstance(rules, SaleRules):
            raise _invalid("pondrix_set_sale_rules", f"Give a pondrix.SaleRules, not {rules!r}.")
        raw = rules.to_struct(lambda struct: library.pondrix_sale_rules_init(ctypes.byref(struct)))
        self._command("pondrix_set_sale_rules", ctypes.byref(raw))

    def wait_sale_ready(self, timeout=2.0):
        """Blocks until the weight may be sold and returns that Reading; it
        does not take the sale (take_sale() does, and another thread may take
        it first). timeout: seconds, 0 answers at once, None waits until
        ready or closed. Raises NotSaleReady (also a WaitTimeout) with the
        last reason, its sentence and reading when the time is up: code
        TIMEOUT, or STALE / DISCONNECTED when the scale is silent or gone;
        PondrixError with code CLOSED when the Scale closes meanwhile."""
        function = "pondrix_wait_sale_ready"
        self._timeout_ms(timeout)
        deadline = None if timeout is None else time.monotonic() + float(timeout)
        while True:
            left = _SLICE if deadline is None else max(0.0, min(_SLICE, deadline - time.monotonic()))
            code, reading, reason = self._sale_call(function, self._timeout_ms(left))
            if code == ErrorCode.OK:
                return reading
            if code not in WAIT_ENDINGS:
                self._check(function, code)
            if deadline is not None and time.monotonic() >= deadline:
                raise SaleWaitTimeout(function, code, _sentence(code), reason, _reason_text(reason), reading)

    def take_sale(self):
        """Takes the weight that may be sold now and returns the Reading to
        charge; the next sale then needs the platform emptied first. Never
        waits. Raises NotSaleReady (code NOT_SALE_READY) with the reason, its
        sentence and the reading judged when nothing was taken."""
        function = "pondrix_take_sale"
        code, reading, reason = self._sale_call(function)
        if code == ErrorCode.NOT_SALE_READY:
            raise NotSaleReady(function, code, _sentence(code), reason, _reason_text(reason), reading)
        self._check(function, code)
        return reading

    # ---- commands: each raises PondrixError when it was not written ----
    # Those that change the weighing go only to a live scale (PondrixError
    # with code STALE or DISCONNECTED otherwise, and nothing is written).
    # Without confirm_within they return None once written. With it (seconds)
    # they wait that long for this command's own outcome and return the
    # Reading that shows its effect; otherwise they raise, the exception's
    # .outcome saying what became of it and .reading the last reading:
    #   refused      what the call without confirm_within raises (REFUSED)
    #   Superseded   another command went out before its effect showed
    #   WaitTimeout  sent, not shown in time (code TIMEOUT, STALE, or
    #                DISCONNECTED when the device went first) (NOT_CONFIRMED)
    # Another thread's or client's command never confirms this one. The
    # wait is one library call: Ctrl-C is seen once it ends.

    def zero(self, confirm_within=None):
        """Zero the scale if it is stable."""
        return self._weighing("pondrix_zero", _ZERO, confirm_within)

    def force_zero(self, confirm_within=None):
        """Zero the scale at once."""
        return self._weighing("pondrix_force_zero", _FORCE_ZERO, confirm_within)

    def tare(self, confirm_within=None):
        """Tare the load on the scale (or clear the tare of an empty one)."""
        return self._weighing("pondrix_tare", _TARE, confirm_within)

    def zero_point(self, confirm_within=None):
        """Calibrate the zero point."""
        return self._weighing("pondrix_zero_point", _ZERO_POINT, confirm_within)

    def preset_tare(self, value, confirm_within=None):
        """Preset tare, sent with the decimals of the last weight line (3 before one)."""
        return self._weighing("pondrix_preset_tare", _PRESET_TARE, confirm_within,
                              self._number("pondrix_preset_tare", value))

    def clear_tare(self, confirm_within=None):
        """Remove the tare in effect. UnsupportedCommand (nothing written) on a
        protocol without it; on "pondrix" it is a preset tare of 0."""
        return self._weighing("pondrix_clear_tare", _CLEAR_TARE, confirm_within)

    def calibrate(self, value, confirm_within=None):
        """Span calibration with a reference weight, sent as preset_tare's value is."""
        return self._weighing("pondrix_calibrate", _CALIBRATE, confirm_within,
                              self._number("pondrix_calibrate", value))

    def request_settings(self):
        """Ask for the settings; settings() then holds the reply."""
        self._command("pondrix_request_settings")

    def line_statistics(self):
        """What arrived on the line since open, as a dict: bytes, lines,
        weight_lines, settings_lines, identification_lines, undecodable_lines,
        overlong_lines, the UART's frame_errors, overrun_errors, parity_errors
        and breaks (None where the system keeps no count), and
        last_undecodable (printable text, bytes outside ASCII as \\xHH)."""
        raw = _api.LineStatistics()
        library.pondrix_line_statistics_init(ctypes.byref(raw))
        self._check("pondrix_get_line_statistics",
                    library.pondrix_get_line_statistics(self._live_handle("pondrix_get_line_statistics"),
                                                        ctypes.byref(raw)))
        counts = {name: getattr(raw, name) for name, _ in _api.LineStatistics._fields_
                  if name not in ("size", "last_undecodable")}
        for uart in ("frame_errors", "overrun_errors", "parity_errors", "breaks"):
            if counts[uart] < 0:
                counts[uart] = None
        counts["last_undecodable"] = raw.last_undecodable.decode("ascii", "replace")
        return counts

    def settings(self):
        """The last Settings the scale sent, or None while none has arrived."""
        raw = _api.Settings()
        library.pondrix_settings_init(ctypes.byref(raw))
        self._check("pondrix_get_settings",
                    library.pondrix_get_settings(self._live_handle("pondrix_get_settings"), ctypes.byref(raw)))
        return Settings.from_struct(raw) if raw.received else None

    def send_settings(self, fields):
        """Sends up to 17 fields (texts of at most 7 characters) back to the
        scale with their check byte; missing ones go empty."""
        raw = _api.Settings()
        library.pondrix_settings_init(ctypes.byref(raw))
        fields = list(fields)
        if len(fields) > _api.SETTINGS_FIELDS:
            raise _invalid("pondrix_send_settings", f"A settings record has {_api.SETTINGS_FIELDS} fields, "
                           f"not {len(fields)}.")
        for index, field in enumerate(fields):
            data = str(field).encode("latin-1")
            if len(data) > 7 or b"\0" in data:
                raise _invalid("pondrix_send_settings", f"fields[{index}] ({field!r}) must be at most 7 "
                               "characters without NUL: shorten it.")
            raw.fields[index].value = data
        self._command("pondrix_send_settings", ctypes.byref(raw))

    def identify(self, timeout=1.0):
        """Sends the identification query and returns the scale's 7-character
        code, waiting up to timeout seconds for it (WaitTimeout after)."""
        code = ctypes.create_string_buffer(_IDENTIFICATION_SIZE)
        result = library.pondrix_identify(self._live_handle("pondrix_identify"), self._timeout_ms(timeout),
                                          code, len(code))
        if result in WAIT_ENDINGS:
            raise WaitTimeout("pondrix_identify", result, _sentence(result))
        self._check("pondrix_identify", result)
        return code.value.decode("latin-1")

    def last_error(self):
        """The session's last failure as a PondrixError (with the system's
        code and text), or None when there was none."""
        info = _api.ErrorInfo()
        library.pondrix_error_info_init(ctypes.byref(info))
        self._check("pondrix_last_error",
                    library.pondrix_last_error(self._live_handle("pondrix_last_error"), ctypes.byref(info)))
        return None if info.error == ErrorCode.OK else self._error_from_info("pondrix_last_error", info.error, info)

    # ---- helpers ----

    def _live_handle(self, function):
        handle = self._handle
        if handle is None:
            raise PondrixError(function, ErrorCode.CLOSED, _sentence(ErrorCode.CLOSED))
        return handle

    @staticmethod
    def _new_reading():
        raw = _api.Reading()
        library.pondrix_reading_init_size(ctypes.byref(raw), ctypes.sizeof(raw))
        return raw

    @staticmethod
    def _error_from_info(function, code, info, device=None):
        message = info.message.decode("latin-1", "replace") if info.error == code else ""
        os_code = info.os_code if info.error == code else 0
        return error_class(code)(function, code, _sentence(code), os_code, message, device)

    def _wait_message(self, code):
        """The session's own sentence for a wait that ended stale or timed out
        (it tells a scale that never sent a weight from one that stopped),
        else the code's."""
        info = _api.ErrorInfo()
        library.pondrix_error_info_init(ctypes.byref(info))
        if self._handle is not None and library.pondrix_last_error(self._handle, ctypes.byref(info)) == 0 \
                and info.error == code and info.message:
            return info.message.decode("latin-1", "replace")
        return _sentence(code)

    def _check(self, function, result):
        if result != ErrorCode.OK:
            raise self._failure(function, result)

    def _failure(self, function, result):
        if result in (ErrorCode.IO, ErrorCode.DISCONNECTED, ErrorCode.STALE) and self._handle is not None:
            # The system's code and text were kept at the failing call.
            info = _api.ErrorInfo()
            library.pondrix_error_info_init(ctypes.byref(info))
            library.pondrix_last_error(self._handle, ctypes.byref(info))
            return self._error_from_info(function, result, info)
        if result == ErrorCode.UNSUPPORTED:
            return UnsupportedCommand(function, result, _sentence(result))
        if result == ErrorCode.SCALE_REFUSED:
            return ScaleRefused(function, result, _sentence(result), self._refusal_reason())
        return error_class(result)(function, result, _sentence(result))

    def _last_message(self):
        """The session's sentence for its last failure, "" when it has none."""
        info = _api.ErrorInfo()
        library.pondrix_error_info_init(ctypes.byref(info))
        if self._handle is None or library.pondrix_last_error(self._handle, ctypes.byref(info)) != 0:
            return ""
        return info.message.decode("latin-1", "replace")

    def _refusal_reason(self):
        """The scale's own words for its last refusal, kept by the session."""
        info = _api.ErrorInfo()
        library.pondrix_error_info_init(ctypes.byref(info))
        if self._handle is None or library.pondrix_last_error(self._handle, ctypes.byref(info)) != 0 \
                or info.error != ErrorCode.SCALE_REFUSED:
            return ""
        reason = info.message.decode("latin-1", "replace")
        return "" if reason == _sentence(ErrorCode.SCALE_REFUSED) else reason

    def _sale_call(self, function, *timeout_ms):
        """One wait_sale_ready (given a timeout) or take_sale: (code,
        Reading or None once closed, reason)."""
        raw = self._new_reading()
        reason = ctypes.c_int(SaleReason.NOT_LIVE)
        code = getattr(library, function)(self._live_handle(function), *timeout_ms, ctypes.byref(raw),
                                          ctypes.byref(reason))
        return code, Reading.from_struct(raw) if code != ErrorCode.CLOSED else None, reason.value

    def _command(self, function, *arguments):
        self._check(function, getattr(library, function)(self._live_handle(function), *arguments))

    def _weighing(self, function, kind, confirm_within, *value):
        if confirm_within is None:
            self._command(function, *value)
            return None
        return self._confirmed_command(kind, value[0] if value else 0.0, confirm_within)

    def _confirmed_command(self, kind, value, confirm_within):
        function = "pondrix_command"
        within = self._timeout_ms(confirm_within, "confirm_within")
        # Any return before the library judged it sent nothing.
        outcome = ctypes.c_int(Outcome.REFUSED)
        raw = self._new_reading()
        code = library.pondrix_command(self._live_handle(function), kind, value, within, ctypes.byref(outcome),
                                       ctypes.byref(raw))
        if code == ErrorCode.OK:
            return Reading.from_struct(raw)
        # A closed session fills in no reading.
        reading = None if code == ErrorCode.CLOSED else Reading.from_struct(raw)
        if outcome.value == Outcome.REFUSED or code in (ErrorCode.CLOSED, ErrorCode.SCALE_REFUSED):
            error = self._failure(function, code)
        elif outcome.value == Outcome.SUPERSEDED:
            error = Superseded(function, code, _sentence(code))
        elif code == ErrorCode.UNSUPPORTED:  # sent, but no reading can show it
            error = CannotConfirm(function, code, self._last_message() or _sentence(code))
        else:
            error = WaitTimeout(function, code, _sentence(code), reading)
        error.outcome = _outcome(outcome.value)
        error.reading = reading
        raise error

    @staticmethod
    def _number(function, value):
        try:
            number = float(value)
        except (TypeError, ValueError):
            raise _invalid(function, f"The value must be a number, not {value!r}.") from None
        if not math.isfinite(number):
            raise _invalid(function, f"The value must be a finite number, not {value!r}.")
        return number

    @staticmethod
    def _timeout_ms(seconds, name="timeout"):
        # Refused here rather than by the library, so the sentence can name
        # the value; huge ones are capped.
        if seconds is None:
            return _INT_MAX
        try:
            value = float(seconds)
        except (TypeError, ValueError):
            value = math.nan
        if not value >= 0:
            function = "pondrix_command" if name == "confirm_within" else "pondrix_wait"
            raise _invalid(function, f"The {name} must be 0 or more seconds, or None, not {seconds!r}.")
        return int(min(math.ceil(value * 1000), _INT_MAX))

    def _wait_once(self, condition, seconds):
        """One library wait: (code, Reading); code CLOSED once closed."""
        handle = self._handle
        if handle is None:
            return ErrorCode.CLOSED, None
        raw = self._new_reading()
        code = library.pondrix_wait(handle, condition, self._timeout_ms(seconds), ctypes.byref(raw))
        return code, Reading.from_struct(raw) if code != ErrorCode.CLOSED else None

    def _wait(self, condition, timeout):
        if condition == _CONFIRMED:
            return self._wait_confirmed(timeout)
        self._timeout_ms(timeout)
        start = self.read() if condition in (_NEXT, _CHANGE) else None
        deadline = None if timeout is None else time.monotonic() + float(timeout)
        while True:
            left = _SLICE if deadline is None else max(0.0, min(_SLICE, deadline - time.monotonic()))
            code, reading = self._wait_once(condition, left)
            if code == ErrorCode.OK:
                return reading
            if code not in WAIT_ENDINGS:
                self._check("pondrix_wait", code)
            # A line that came between two slices met the condition too.
            if start is not None and (reading.sequence > start.sequence if condition == _NEXT
                                      else _changed(start, reading)):
                return reading
            if deadline is not None and time.monotonic() >= deadline:
                raise WaitTimeout("pondrix_wait", code, self._wait_message(code), reading)

    def _wait_confirmed(self, timeout):
        # One library call, not slices: each call answers for the last
        # command when it begins, so a command sent between two slices would
        # be judged in place of this one; and a refusal comes back at once.
        within = self._timeout_ms(timeout)
        raw = self._new_reading()
        code = library.pondrix_wait(self._live_handle("pondrix_wait"), _CONFIRMED, within, ctypes.byref(raw))
        reading = Reading.from_struct(raw)
        if code == ErrorCode.OK:
            return reading
        if code in WAIT_ENDINGS:
            raise WaitTimeout("pondrix_wait", code, self._wait_message(code), reading)
        error = self._failure("pondrix_wait", code)
        error.reading = reading if code != ErrorCode.CLOSED else None
        raise error
