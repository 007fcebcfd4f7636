"""A Python host with ctypes alone, written from the calling notes: opens
the scale, reads its weight and tares it. Usage: ctypes_host.py DEVICE"""
# --- the declarations of docs/using-pondrix.md, as they stand there
import ctypes
from ctypes import c_char_p, c_double, c_int

lib = ctypes.CDLL("libpondrix.so.1")  # Windows: ctypes.WinDLL("Pondrix.dll") (__stdcall on 32-bit)
SIGNATURES = {
    "OpenPort": (c_int, [c_int, c_int]),
    "OpenDevice": (c_int, [c_char_p, c_int]),  # Linux only: leave it out on Windows
    "CloseScale": (c_int, []),
    "GetStringWeight": (c_char_p, []),
    "GetTareValue": (c_char_p, []),
    "GetWeightUnit": (c_char_p, []),
    "GetISN": (c_char_p, []),
    "GetPointNumer": (c_int, []),
    "IsZero": (c_int, []),
    "IsTare": (c_int, []),
    "IsStable": (c_int, []),
    "IsLoad": (c_int, []),
    "IsOverLoad": (c_int, []),
    "Zero": (c_int, []),
    "ForceZero": (c_int, []),
    "Tare": (c_int, []),
    "SetZeroPoint": (c_int, []),
    "GetSettings": (c_int, []),
    "SetPreTare": (c_int, [c_double]),
    "SetCalibration": (c_int, [c_double]),
    "SetDeceimalNumber": (c_int, [c_int]),
}
for name, (result, arguments) in SIGNATURES.items():
    function = getattr(lib, name)
    function.restype, function.argtypes = result, arguments

# --- end of the declarations
import sys
import time

DEADLINE = 20.0  # seconds

print("open:", lib.OpenDevice(sys.argv[1].encode(), 9600))
end = time.monotonic() + DEADLINE
while lib.GetStringWeight() is None and time.monotonic() < end:
    time.sleep(0.02)
weight, unit = lib.GetStringWeight(), lib.GetWeightUnit()
print("weight:", weight.decode() if weight else "none", unit.decode() if unit else "none")
print("SetPreTare:", lib.SetPreTare(1.5))
print("Tare:", lib.Tare())
print("close:", lib.CloseScale())
