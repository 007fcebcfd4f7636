"""Finds and loads the Pondrix shared library and declares its functions.

Search order: beside this package, then the PONDRIX_LIBRARY environment
variable (the library file, or a directory holding it), then the system's
library path.
"""
import ctypes
import ctypes.util
import os
import sys

ENVIRONMENT_VARIABLE = "PONDRIX_LIBRARY"

if sys.platform == "win32":
    _FILE_NAMES = ("Pondrix.dll",)
    _SYSTEM_NAMES = ("Pondrix.dll",)
    # __stdcall on 32-bit Windows; on 64-bit WinDLL and CDLL are the same.
    _Loader = ctypes.WinDLL
else:
    _FILE_NAMES = ("libpondrix.so.1", "libpondrix.so")
    _SYSTEM_NAMES = ("libpondrix.so.1",)
    _Loader = ctypes.CDLL


class PondrixError(Exception):
    """A library call failed; `result` is the value the library returned."""

    def __init__(self, function, result):
        super().__init__(f"{function} failed (result {result})")
        self.function = function
        self.result = result


def _files_in(directory):
    return [os.path.join(directory, name) for name in _FILE_NAMES]


def candidates():
    """Where the library is looked for, in order."""
    found = _files_in(os.path.dirname(os.path.abspath(__file__)))
    configured = os.environ.get(ENVIRONMENT_VARIABLE)
    if configured:
        found += _files_in(configured) if os.path.isdir(configured) else [configured]
    system = ctypes.util.find_library("pondrix") or ctypes.util.find_library("Pondrix")
    found += list(_SYSTEM_NAMES) + ([system] if system else [])
    return found


def _is_path(candidate):
    return os.sep in candidate or (os.altsep is not None and os.altsep in candidate)


def _load():
    tried = []
    for candidate in candidates():
        if _is_path(candidate) and not os.path.exists(candidate):
            continue
        try:
            return _Loader(candidate), candidate
        except OSError as error:
            tried.append(f"{candidate}: {error}")
    raise ImportError("Pondrix library not found; set " + ENVIRONMENT_VARIABLE + ". Tried: " + "; ".join(tried))


def _declare(library):
    text, integer, value = ctypes.c_char_p, ctypes.c_int, ctypes.c_double
    signatures = {
        "OpenPort": (integer, [integer, integer]),
        "CloseScale": (integer, []),
        "GetStringWeight": (text, []),
        "GetTareValue": (text, []),
        "GetWeightUnit": (text, []),
        "GetPointNumer": (integer, []),
        "IsZero": (integer, []),
        "IsTare": (integer, []),
        "IsStable": (integer, []),
        "IsLoad": (integer, []),
        "IsOverLoad": (integer, []),
        "Zero": (integer, []),
        "ForceZero": (integer, []),
        "Tare": (integer, []),
        "SetPreTare": (integer, [value]),
        "SetCalibration": (integer, [value]),
        "SetZeroPoint": (integer, []),
        "GetSettings": (integer, []),
        "GetISN": (text, []),
        "SetDeceimalNumber": (integer, [integer]),
    }
    if sys.platform != "win32":
        signatures["OpenDevice"] = (integer, [text, integer])
    for name, (result, arguments) in signatures.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments


library, _loaded_from = _load()
_declare(library)


def library_path():
    """The file or name the library was loaded from."""
    return _loaded_from
