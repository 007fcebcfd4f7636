"""Python binding of the Pondrix weighing scale driver: one Scale per scale,
each its own session of the library.

    from pondrix import Scale

    with Scale("/dev/ttyUSB0") as scale:           # "COM3", "tcp://10.0.0.7:4001"
        reading = scale.wait(stable=True, timeout=2.0)
        print(reading.weight, reading.unit)
"""
from ._library import LibraryNotFoundError, library, library_path, load_library
from .errors import (CannotConfirm, ErrorCode, InvalidArgument, NotSaleReady, Outcome, PondrixError, SaleReason, ScaleRefused,
                     Superseded, UnsupportedCommand, WaitTimeout)
from .reading import OutOfRange, Reading, Settings, State
from .ports import Port, list_ports
from .sale import SaleRules
from .scale import Scale, protocol_names

__version__ = "1.3.0"

__all__ = ["Scale", "Reading", "Settings", "State", "OutOfRange", "ErrorCode", "PondrixError", "InvalidArgument",
           "WaitTimeout", "Superseded", "Outcome", "LibraryNotFoundError", "library_path", "load_library",
           "library_version", "Port", "list_ports", "SaleRules", "SaleReason", "NotSaleReady", "ScaleRefused", "UnsupportedCommand", "CannotConfirm",
           "protocol_names"]


def library_version():
    """The loaded library's version, "major.minor.patch"."""
    return library.pondrix_version().decode("ascii")
