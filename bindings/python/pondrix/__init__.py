"""Python binding of the Pondrix weighing scale driver.

    from pondrix import Scale

    with Scale(device="/dev/ttyUSB0") as scale:
        print(scale.weight, scale.unit)
"""
from ._library import PondrixError, library_path
from .scale import Flags, OutOfRange, Scale

__all__ = ["Scale", "Flags", "OutOfRange", "PondrixError", "library_path"]
