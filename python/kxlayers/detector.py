"""The detector layer's control and variable entry points."""

import ctypes
from dataclasses import dataclass

from . import _library, _validate
from .codes import Spd, Variable
from ._call import check

_I32 = (-2 ** 31, 2 ** 31 - 1)


def _int32(value, name):
    return _validate.integer(value, name, *_I32)


# SPDGetSerialNum writes into a buffer of the host's size; serials are short.
_SERIAL_BUFFER_BYTES = 256


@dataclass(frozen=True)
class VariableInfo:
    """``SPDVariableInfo`` with its texts as Python strings."""
    supported: bool
    value: float
    default_value: float
    value_type: int
    minimum: float
    maximum: float
    increment: float
    name: str
    description: str
    host_field5: int
    host_field11: int
    flags: int


class Detector:
    """A detector read-out system opened with ``SPDCreate``.

    Parameters
    ----------
    device : int
        The device number (1 to 16) of :func:`kxlayers.detector_devices`.

    Every method calls the entry point of the same name with the handle
    ``device | Spd.HANDLE_OPENED_BIT`` (0x8000); a non-zero code raises :class:`KxError`. The
    readout stays open in the layer after :meth:`close` (``SPDDelete`` only
    forgets the handle), as it does for a C host.

    Examples
    --------
    >>> from kxlayers import Detector
    >>> with Detector(1) as det:                       # doctest: +SKIP
    ...     det.set_hv(1, True, 1200.0)
    ...     det.exposure_ms = 50
    ...     value, status = det.read(1)
    """

    def __init__(self, device):
        device = _validate.integer(device, "device", 0, 2 ** 32 - 1)
        self._layer = _library.sensorlink()
        check(self._layer.SPDCreate(device), "SPDCreate")
        # Later calls pass the device number with the bit SPDCreate stores it under.
        self.device = device & Spd.HANDLE_DEVICE_MASK
        self.handle = self.device | Spd.HANDLE_OPENED_BIT

    def close(self):
        """``SPDDelete``: later calls with this handle get 10006."""
        if self.handle is not None:
            handle, self.handle = self.handle, None
            check(self._layer.SPDDelete(handle), "SPDDelete")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __reduce__(self):
        # A copy would hold the same handle: closing it would close the
        # detector for this object, or for one opened on the device since.
        raise TypeError("a Detector is an open handle of this process's detector layer and cannot be copied or "
                        "pickled: open another with Detector(device)")

    def __repr__(self):
        return f"<Detector device={self.device} {'closed' if self.handle is None else 'open'}>"

    def _call(self, name, *args):
        if self.handle is None:
            raise ValueError("the detector is closed")
        check(getattr(self._layer, name)(self.handle, *args), name)

    def set_hv(self, detector, on, volts):
        """Switch the high voltage on or off and set it (truncated toward zero)."""
        self._call("SPDSetHV", _int32(detector, "detector"), 1 if _validate.flag(on, "on") else 0,
                   _validate.real(volts, "volts"))

    def get_hv(self, detector):
        """(on, volts) of the detector's high voltage."""
        on, volts = ctypes.c_uint8(), ctypes.c_double()
        self._call("SPDGetHV", _int32(detector, "detector"), ctypes.byref(on), ctypes.byref(volts))
        return bool(on.value), volts.value

    def set_gain(self, detector, gain_range):
        """Set the gain range (truncated toward zero)."""
        self._call("SPDSetGain", _int32(detector, "detector"), _validate.real(gain_range, "gain_range"))

    def get_gain(self, detector):
        """(gain range, range factor)."""
        gain_range, factor = ctypes.c_double(), ctypes.c_double()
        self._call("SPDGetGain", _int32(detector, "detector"), ctypes.byref(gain_range), ctypes.byref(factor))
        return gain_range.value, factor.value

    def set_exposure(self, milliseconds):
        """Set the integration time in ms (truncated toward zero)."""
        self._call("SPDSetExposure", _validate.real(milliseconds, "milliseconds"))

    def get_exposure(self):
        """The integration time in ms."""
        value = ctypes.c_double()
        self._call("SPDGetExposure", ctypes.byref(value))
        return value.value

    exposure_ms = property(get_exposure, set_exposure, doc="Integration time in ms.")

    def set_average_reads(self, count):
        """Set the number of reads averaged in hardware."""
        self._call("SPDSetNumAvgRds", _int32(count, "count"))

    def get_average_reads(self):
        value = ctypes.c_int32()
        self._call("SPDGetNumAvgRds", ctypes.byref(value))
        return value.value

    average_reads = property(get_average_reads, set_average_reads, doc="Reads averaged in hardware.")

    def read(self, detector):
        """Read one detector: (value, status).

        ``status`` is the instrument's own answer (0 for a good read), not a
        layer error code, so a bad read is returned rather than raised.
        """
        value, status = ctypes.c_double(), ctypes.c_int32()
        self._call("SPDRead", _int32(detector, "detector"), ctypes.byref(value), ctypes.byref(status))
        return value.value, status.value

    def read_all(self, value1=0, value2=0, value3=0):
        """Read all detectors; returns the instrument's status (0 for a good read)."""
        status = ctypes.c_int32()
        self._call("SPDReadAll", _int32(value1, "value1"), _int32(value2, "value2"), _int32(value3, "value3"),
                   ctypes.byref(status))
        return status.value

    def set_detector_type(self, detector, detector_type, bipolar):
        """Set the polarity, then the type (1 or 2)."""
        self._call("SPDSetDetType", _int32(detector, "detector"), _int32(detector_type, "detector_type"),
                   1 if _validate.flag(bipolar, "bipolar") else 0)

    def get_detector_type(self, detector):
        """(type, bipolar)."""
        detector_type, bipolar = ctypes.c_int32(), ctypes.c_uint8()
        self._call("SPDGetDetType", _int32(detector, "detector"), ctypes.byref(detector_type), ctypes.byref(bipolar))
        return detector_type.value, bool(bipolar.value)

    def serial_number(self):
        """The readout's serial number."""
        text = ctypes.create_string_buffer(_SERIAL_BUFFER_BYTES)
        self._call("SPDGetSerialNum", text)
        return text.value.decode("latin-1")

    def set_variable(self, variable, value):
        """Set variable 1 (average reads) or 2 (integration time, ms); 5006 for another."""
        self._call("SPDSetVariable", _int32(variable, "variable"), _validate.real(value, "value"))

    def get_variable(self, variable):
        value = ctypes.c_double()
        self._call("SPDGetVariable", _int32(variable, "variable"), ctypes.byref(value))
        return value.value

    def variable_info(self, variable):
        """``SPDGetVariableInfo`` as a :class:`VariableInfo`."""
        # Cleared first: the layer copies the texts without a terminating zero.
        info = _library.SPDVariableInfo()
        self._call("SPDGetVariableInfo", _int32(variable, "variable"), ctypes.byref(info))
        return VariableInfo(bool(info.supported), info.value, info.defaultValue, info.valueType, info.minimum,
                            info.maximum, info.increment, info.name.decode("latin-1").rstrip("\0"),
                            info.description.decode("latin-1").rstrip("\0"), info.hostField5, info.hostField11,
                            info.flags)


def detector_layer_version():
    """``SPDVerOfDLL``: (major, minor, release, build) of the detector layer."""
    layer = _library.sensorlink()
    parts = [ctypes.c_uint32() for _ in range(4)]
    check(layer.SPDVerOfDLL(0, *[ctypes.byref(p) for p in parts]), "SPDVerOfDLL")
    return tuple(p.value for p in parts)


def create_ex(handle, ignored=0):
    """``SPDCreateEx``: give the handle table's first entry the key ``handle``."""
    # ctypes would cut larger numbers to 32 bits without a word.
    handle = _validate.integer(handle, "handle", 0, 2 ** 32 - 1)
    ignored = _validate.integer(ignored, "ignored", 0, 2 ** 32 - 1)
    check(_library.sensorlink().SPDCreateEx(handle, ignored), "SPDCreateEx")


__all__ = ["Detector", "VariableInfo", "Variable", "detector_layer_version", "create_ex"]
