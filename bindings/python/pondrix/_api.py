"""The session API of pondrix_session.h as ctypes sees it: the structs,
field for field and in the header's order, and every function's result and
argument types. Each struct starts with its size, which the library checks."""
import ctypes
import sys
from ctypes import POINTER, Structure, c_char, c_char_p, c_double, c_int, c_int64, c_size_t, c_uint64, c_void_p

SETTINGS_FIELDS = 17  # PONDRIX_SETTINGS_FIELDS

# __stdcall on 32-bit Windows (WinDLL loads the library there); elsewhere
# the platform's one convention.
_FUNCTYPE = ctypes.WINFUNCTYPE if sys.platform == "win32" else ctypes.CFUNCTYPE


class ErrorInfo(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("error", c_int),
        ("os_code", c_int),
        ("message", c_char * 256),
    ]


class Reading(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("state", c_int),
        ("has_weight", c_int),
        ("net", c_double),
        ("tare", c_double),
        ("net_text", c_char * 16),
        ("tare_text", c_char * 16),
        ("unit", c_char * 4),
        ("status", c_char * 8),
        ("decimals", c_int),
        ("zero", c_int),
        ("tared", c_int),
        ("stable", c_int),
        ("under_range", c_int),
        ("over_range", c_int),
        ("sequence", c_uint64),
        ("age_ms", c_int64),
        ("no_weight", c_int),  # since 1.2.0
    ]


class ScaleEvent(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("kind", c_int),
        ("previous_state", c_int),
        ("reading", POINTER(Reading)),
    ]


class Settings(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("received", c_int),
        ("decimals", c_int),
        ("fields", (c_char * 8) * SETTINGS_FIELDS),
    ]


# The handle is opaque: a pointer-sized value the library hands out.
Handle = c_void_p
Callback = _FUNCTYPE(None, Handle, POINTER(ScaleEvent), c_void_p)


class Options(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("baud_rate", c_int),
        ("stale_after_ms", c_int),
        ("reconnect", c_int),
        ("reconnect_min_ms", c_int),
        ("reconnect_max_ms", c_int),
        ("connect_timeout_ms", c_int),
        ("open_absent", c_int),
        ("log_directory", c_char_p),
        ("callback", Callback),  # NULL from the binding
        ("user", c_void_p),
        ("protocol", c_char_p),  # since 1.3.0
        ("framing", c_char_p),
        ("poll_interval_ms", c_int),
    ]


class LineStatistics(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("bytes", c_uint64),
        ("lines", c_uint64),
        ("weight_lines", c_uint64),
        ("settings_lines", c_uint64),
        ("identification_lines", c_uint64),
        ("undecodable_lines", c_uint64),
        ("overlong_lines", c_uint64),
        ("frame_errors", c_int64),
        ("overrun_errors", c_int64),
        ("parity_errors", c_int64),
        ("breaks", c_int64),
        ("last_undecodable", c_char * 64),
    ]


class PortInfo(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("device", c_char * 256),
        ("port_number", c_int),
        ("kind", c_char * 32),
        ("link", c_char * 256),
        ("system_device", c_char * 128),
        ("registered", c_int),
        ("friendly_name", c_char * 128),
        ("usb", c_int),
        ("usb_vendor", c_int),
        ("usb_product", c_int),
        ("serial_number", c_char * 64),
        ("manufacturer", c_char * 128),
        ("product", c_char * 128),
    ]


class SaleRules(Structure):
    _fields_ = [
        ("size", c_size_t),
        ("settle_ms", c_int),
        ("minimum", c_double),
        ("minimum_divisions", c_int),
        ("maximum", c_double),
        ("allow_zero", c_int),
        ("allow_negative", c_int),
        ("unit", c_char * 4),
        ("zero_band_divisions", c_int),
    ]


STRUCTS = {
    "pondrix_options": Options,
    "pondrix_error_info": ErrorInfo,
    "pondrix_reading": Reading,
    "pondrix_scale_event": ScaleEvent,
    "pondrix_settings": Settings,
    "pondrix_line_statistics": LineStatistics,
    "pondrix_port_info": PortInfo,
    "pondrix_sale_rules": SaleRules,
}

SIGNATURES = {
    "pondrix_strerror": (c_char_p, [c_int]),
    "pondrix_error_name": (c_char_p, [c_int]),
    "pondrix_version": (c_char_p, []),
    "pondrix_state_name": (c_char_p, [c_int]),
    "pondrix_protocol_name": (c_char_p, [c_int]),
    "pondrix_options_init": (None, [POINTER(Options)]),
    "pondrix_error_info_init": (None, [POINTER(ErrorInfo)]),
    "pondrix_open": (c_int, [c_char_p, POINTER(Options), POINTER(Handle), POINTER(ErrorInfo)]),
    "pondrix_close": (c_int, [Handle]),
    "pondrix_last_error": (c_int, [Handle, POINTER(ErrorInfo)]),
    "pondrix_reading_init": (None, [POINTER(Reading)]),
    "pondrix_read": (c_int, [Handle, POINTER(Reading)]),
    "pondrix_wait": (c_int, [Handle, c_int, c_int, POINTER(Reading)]),
    "pondrix_set_callback": (c_int, [Handle, Callback, c_void_p]),
    "pondrix_zero": (c_int, [Handle]),
    "pondrix_force_zero": (c_int, [Handle]),
    "pondrix_tare": (c_int, [Handle]),
    "pondrix_zero_point": (c_int, [Handle]),
    "pondrix_preset_tare": (c_int, [Handle, c_double]),
    "pondrix_calibrate": (c_int, [Handle, c_double]),
    "pondrix_clear_tare": (c_int, [Handle]),
    "pondrix_command": (c_int, [Handle, c_int, c_double, c_int, POINTER(c_int), POINTER(Reading)]),
    "pondrix_send_command": (c_int, [Handle, c_int, c_double, POINTER(c_uint64)]),
    "pondrix_command_outcome": (c_int, [Handle, c_uint64, c_int, POINTER(c_int), POINTER(Reading)]),
    "pondrix_request_settings": (c_int, [Handle]),
    "pondrix_settings_init": (None, [POINTER(Settings)]),
    "pondrix_get_settings": (c_int, [Handle, POINTER(Settings)]),
    "pondrix_send_settings": (c_int, [Handle, POINTER(Settings)]),
    "pondrix_line_statistics_init": (None, [POINTER(LineStatistics)]),
    "pondrix_get_line_statistics": (c_int, [Handle, POINTER(LineStatistics)]),
    "pondrix_identify": (c_int, [Handle, c_int, c_char_p, c_size_t]),
    "pondrix_port_info_init": (None, [POINTER(PortInfo)]),
    # The array is passed as its first element; the library steps by its size.
    "pondrix_list_ports": (c_int, [POINTER(PortInfo), c_size_t, POINTER(c_size_t)]),
    "pondrix_sale_rules_init": (None, [POINTER(SaleRules)]),
    "pondrix_set_sale_rules": (c_int, [Handle, POINTER(SaleRules)]),
    "pondrix_wait_sale_ready": (c_int, [Handle, c_int, POINTER(Reading), POINTER(c_int)]),
    "pondrix_take_sale": (c_int, [Handle, POINTER(Reading), POINTER(c_int)]),
    "pondrix_sale_reason_name": (c_char_p, [c_int]),
    "pondrix_sale_reason_text": (c_char_p, [c_int]),
    "pondrix_options_init_size": (c_int, [POINTER(Options), c_size_t]),
    "pondrix_reading_init_size": (c_int, [POINTER(Reading), c_size_t]),
}


def declare(library):
    """Sets restype and argtypes of every session function on library."""
    for name, (result, arguments) in SIGNATURES.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
