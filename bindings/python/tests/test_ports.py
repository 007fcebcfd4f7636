"""pondrix.list_ports(): the library's list as Port objects, the same list
`pondrix ports` prints, and odd bytes in a USB name shown, not raised."""
import ctypes
import os
import subprocess

import pytest

import pondrix
from pondrix import _api
from pondrix.ports import port_of


def raw_port(**fields):
    raw = _api.PortInfo()
    pondrix.library.pondrix_port_info_init(ctypes.byref(raw))
    for name, value in fields.items():
        setattr(raw, name, value)
    return raw


@pytest.mark.parametrize("fields, expected", [
    (dict(device=b"COM3", port_number=3, system_device=b"\\Device\\VCP0", registered=1,
          friendly_name=b"USB Serial Port (COM3)", usb=1, usb_vendor=0x0403, usb_product=0x6001,
          serial_number=b"A600XYZ", manufacturer=b"FTDI"),
     dict(device="COM3", port_number=3, registered=True, usb=True, usb_vendor=0x0403, usb_product=0x6001,
          serial_number="A600XYZ", description="USB Serial Port (COM3)")),
    (dict(device=b"/dev/ttyAMA0", kind=b"on-board UART"),
     dict(device="/dev/ttyAMA0", port_number=None, registered=False, usb=False, usb_vendor=None,
          description="on-board UART")),
    (dict(device=b"/dev/ttyUSB0", usb=1, usb_vendor=0x067b, usb_product=0x2303, manufacturer=b"Prolific",
          product=b"USB-Serial \xff Controller", link=b"/dev/serial/by-id/usb-Prolific-if00"),
     dict(usb_vendor=0x067b, link="/dev/serial/by-id/usb-Prolific-if00",
          description="Prolific USB-Serial \ufffd Controller")),
])
def test_a_listed_port_carries_each_field(fields, expected):
    port = port_of(raw_port(**fields))
    for name, value in expected.items():
        assert getattr(port, name) == value, name


def test_lists_what_pondrix_ports_prints():
    tool = os.environ.get("PONDRIX_CLI")
    if not tool:
        pytest.skip("needs PONDRIX_CLI, the pondrix tool built with the library under test")
    printed = subprocess.run([tool, "ports"], capture_output=True, text=True, check=True, timeout=30).stdout
    devices = [line.split()[0] for line in printed.splitlines() if line and not line.startswith("No serial")]
    assert [port.device for port in pondrix.list_ports()] == devices
