"""The device lists of both layers (``GetDeviceCount`` / ``GetDeviceID``)."""

import ctypes
from typing import NamedTuple

from . import _library, _validate
from .codes import Spd
from ._call import check
from .errors import KxError

# The detector layer may write a whole SPD_DEVICE_NAME_SIZE bytes; one more keeps a zero.
_NAME_BUFFER_BYTES = Spd.DEVICE_NAME_SIZE + 1


class Device(NamedTuple):
    """One device a layer offers: its number, name, identifier and class.

    ``result`` is ``GetDeviceID``'s code for this number (0, or 6005 for a
    detector section that names no device, whose ``name`` is then None).
    """
    number: int
    name: str
    id: int
    device_class: int
    result: int = 0


def _list_devices(layer):
    count = ctypes.c_uint32()
    check(layer.GetDeviceCount(ctypes.byref(count)), "GetDeviceCount")
    devices = []
    for number in range(1, count.value + 1):
        name = ctypes.create_string_buffer(_NAME_BUFFER_BYTES)
        ident, device_class = ctypes.c_uint32(), ctypes.c_uint32()
        result = layer.GetDeviceID(name, ctypes.byref(ident), ctypes.byref(device_class), number)
        text = name.value.decode("latin-1") if result == 0 else None
        devices.append(Device(number, text, ident.value, device_class.value, result))
    return devices


def math_devices():
    """The math layer's devices (one, "General and Online Math").

    Examples
    --------
    >>> [(d.name, hex(d.id), d.device_class) for d in math_devices()]
    [('General and Online Math', '0x3000000', 6)]
    """
    return _list_devices(_library.framecalc())


def detector_devices():
    """The detectors ``sensorlink.ini`` names, device 1 first.

    A numbered section without a usable name is listed with ``result`` 6005
    and no name, as the layer answers it.
    """
    return _list_devices(_library.sensorlink())


def device_name(layer, number):
    """``GetDeviceID`` for one device number; raises KxError for a non-zero code."""
    number = _validate.integer(number, "number", 0, 2 ** 32 - 1)      # never cut to 32 bits by ctypes
    name = ctypes.create_string_buffer(_NAME_BUFFER_BYTES)
    ident, device_class = ctypes.c_uint32(), ctypes.c_uint32()
    result = layer.GetDeviceID(name, ctypes.byref(ident), ctypes.byref(device_class), number)
    if result:
        raise KxError(result, "GetDeviceID")
    return Device(number, name.value.decode("latin-1"), ident.value, device_class.value)
