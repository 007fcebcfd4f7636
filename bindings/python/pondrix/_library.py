"""Finds and loads the Pondrix shared library and declares its session functions.

The library is loaded on first use, or by load_library(path) before it.
Without a path the search order is: beside this package, then the
PONDRIX_LIBRARY environment variable (the library file, or a directory
holding it), then the system's library path.
"""
import ctypes
import ctypes.util
import os
import sys
import threading

from . import _api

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


class LibraryNotFoundError(ImportError):
    """The Pondrix library could not be loaded; the message says where it
    was looked for and what to do."""


_ADVICE = (
    "install it, version 1.1 or later (Debian: apt install libpondrix1), set " + ENVIRONMENT_VARIABLE
    + " to the library file or its folder, or call pondrix.load_library(path) before opening a Scale"
)


def _is_path(candidate):
    return os.sep in candidate or (os.altsep is not None and os.altsep in candidate)


def _explicit(path):
    path = os.fspath(path)
    return _files_in(path) if os.path.isdir(path) else [path]


def _load(search):
    tried = []
    for candidate in search:
        if _is_path(candidate) and not os.path.exists(candidate):
            tried.append(f"{candidate}: no such file")
            continue
        try:
            handle = _Loader(candidate)
        except OSError as error:
            tried.append(f"{candidate}: {error}")
            continue
        try:
            _api.declare(handle)
        except AttributeError as missing:
            # A library from before sessions (1.0): look on for a newer one.
            tried.append(f"{candidate}: too old, it lacks the session functions ({missing})")
            continue
        return handle, candidate
    raise LibraryNotFoundError(
        "The Pondrix library could not be loaded (tried " + "; ".join(tried) + "): " + _ADVICE + ".")


_lock = threading.Lock()
_loaded = None  # (ctypes library, the file or name it came from)


def load_library(path=None):
    """Loads the library from `path` (the file, or a folder holding it), or
    by the search order above when None, and returns where it came from.
    Loading happens once per process: after the first load, a call with the
    same file returns it, one with another raises ValueError."""
    global _loaded
    with _lock:
        if _loaded is None:
            handle, origin = _load(_explicit(path) if path is not None else candidates())
            _loaded = (handle, origin)
            return origin
        origin = _loaded[1]
    if path is not None and os.path.realpath(origin) not in map(os.path.realpath, _explicit(path)):
        raise ValueError(
            f"The Pondrix library is already loaded from {origin}: call load_library({os.fspath(path)!r}) "
            "before the first Scale is opened.")
    return origin


class _Library:
    """Stands for the loaded library: the first function looked up loads it."""

    def __getattr__(self, name):
        load_library()
        return getattr(_loaded[0], name)


library = _Library()


def library_path():
    """The file or name the library was loaded from (loading it if needed)."""
    return load_library()
