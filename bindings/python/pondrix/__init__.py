"""Python binding of the Pondrix weighing scale driver.

    from pondrix import Scale

    with Scale(device="/dev/ttyUSB0") as scale:
        print(scale.weight, scale.unit)
"""
from ._library import LibraryNotFoundError, PondrixError, library_path, load_library
from .scale import Flags, OutOfRange, Scale

__all__ = ["Scale", "Flags", "OutOfRange", "PondrixError", "LibraryNotFoundError", "library_path", "load_library"]
