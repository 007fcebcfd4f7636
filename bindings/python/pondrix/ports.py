"""The serial ports present on this machine, as the library lists them:
what `pondrix ports` shows, for a settings screen or a pyserial habit.

    for port in pondrix.list_ports():
        print(port.device, port.description)
"""
import ctypes
import dataclasses
import os
import sys
import typing

from . import _api
from ._library import library
from .errors import ErrorCode, error_class


def _text(raw):
    # USB strings and Windows names are not always valid UTF-8 / ANSI; a
    # settings screen shows a replacement character rather than failing.
    return raw.decode("mbcs" if sys.platform == "win32" else "utf-8", "replace")


def _path(raw):
    return os.fsdecode(raw) if sys.platform != "win32" else _text(raw)


@dataclasses.dataclass(frozen=True)
class Port:
    """One serial port. `device` opens it with Scale(device); texts are ""
    when unknown, numbers None."""

    device: str
    port_number: typing.Optional[int]  # n of COMn (Linux ttyS(n-1)), as OpenPort takes it
    kind: str                          # "on-board UART", "Bluetooth RFCOMM", ""
    link: str                          # Linux: the /dev/serial/by-id link naming it
    system_device: str                 # Windows: the driver's device ("\\Device\\Serial0")
    registered: bool                   # Windows: listed in SERIALCOMM
    friendly_name: str                 # Windows: the name Device Manager shows
    usb_vendor: typing.Optional[int]
    usb_product: typing.Optional[int]
    serial_number: str
    manufacturer: str
    product: str

    @property
    def usb(self):
        return self.usb_vendor is not None

    @property
    def description(self):
        """A line for a person: the friendly name, else the maker and product."""
        if self.friendly_name:
            return self.friendly_name
        words = " ".join(word for word in (self.manufacturer, self.product) if word)
        return words or self.kind


def port_of(raw):
    """A Port from the library's pondrix_port_info."""
    usb = bool(raw.usb)
    return Port(
        device=_path(raw.device), port_number=raw.port_number or None, kind=_text(raw.kind), link=_path(raw.link),
        system_device=_text(raw.system_device), registered=bool(raw.registered),
        friendly_name=_text(raw.friendly_name),
        usb_vendor=raw.usb_vendor if usb and raw.usb_vendor >= 0 else None,
        usb_product=raw.usb_product if usb and raw.usb_product >= 0 else None,
        serial_number=_text(raw.serial_number), manufacturer=_text(raw.manufacturer), product=_text(raw.product))


def _listed(capacity):
    ports = (_api.PortInfo * max(capacity, 1))()
    for port in ports:
        library.pondrix_port_info_init(ctypes.byref(port))
    count = ctypes.c_size_t(0)
    result = library.pondrix_list_ports(ports, capacity, ctypes.byref(count))
    if result != ErrorCode.OK:
        sentence = library.pondrix_strerror(result).decode("latin-1")
        raise error_class(result)("pondrix_list_ports", result, sentence)
    return ports, count.value


def list_ports():
    """The serial ports present, in the order `pondrix ports` lists them.
    Pseudo-terminals and tcp:// devices are never listed (they still open)."""
    capacity = 0
    while True:
        ports, count = _listed(capacity)
        if count <= capacity:
            return [port_of(ports[i]) for i in range(count)]
        capacity = count  # ports came between two calls: ask again with room
