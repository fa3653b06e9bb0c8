"""Finding and loading the two layers, with every entry point's C signature.

The layers are looked for, in this order: the directory given to
:func:`set_library_dir`, the directory in the environment variable
``KXLAYERS_LIBRARY_DIR``, the directory an installed package was given at
install time, and finally the system's own search (``LD_LIBRARY_PATH``,
``PATH``). The instrument library and ``sensorlink.ini`` are found by the
detector layer itself, beside its own file; where it would find no
instrument library, an installed kxhost's simulator is handed to it
(``_simulator``).
"""

import ctypes
import os
import sys
import threading
from ctypes import POINTER, c_char_p, c_double, c_int16, c_int32, c_uint8, c_uint16, c_uint32, c_void_p

from . import _simulator
from ._structs import RGBTRIPLE, KxdDataStruct, SPDVariableInfo
from .errors import LayerLoadError

LIBRARY_DIR_VARIABLE = "KXLAYERS_LIBRARY_DIR"

if sys.platform == "win32":
    _FILE_NAMES = {"framecalc": ["framecalc.dll"], "sensorlink": ["sensorlink.dll"]}
elif sys.platform == "darwin":
    _FILE_NAMES = {"framecalc": ["libframecalc.3.dylib", "libframecalc.dylib"],
                   "sensorlink": ["libsensorlink.3.dylib", "libsensorlink.dylib"]}
else:
    _FILE_NAMES = {"framecalc": ["libframecalc.so.3", "libframecalc.so"],
                   "sensorlink": ["libsensorlink.so.3", "libsensorlink.so"]}

_u32p = POINTER(c_uint32)
_rec = POINTER(KxdDataStruct)
_BAYER_TYPED = [_rec, _rec, c_uint16, c_double, c_double, c_double, c_int32, c_int32, c_int32, c_int16, c_uint16]

_FRAMECALC_SIGNATURES = {
    "GetDeviceCount": [_u32p],
    "GetDeviceID": [c_char_p, _u32p, _u32p, c_uint32],
    "MathCreate": [c_uint32, c_uint32, _u32p],
    "MathDelete": [c_uint32],
    "MathReset": [c_uint32],
    "MathSetProcess": [c_uint32, c_int32, c_uint32],
    "MathSetConstant": [c_uint32, c_int32, c_double],
    "MathSetData": [c_uint32, c_int32, _rec],
    "MathProcessData": [c_uint32, _rec],
    "MathVerOfDLL": [c_uint32, _u32p, _u32p, _u32p, _u32p],
    "MathBayerSimple": [_rec, _rec, c_uint16],
}

# The Bayer functions keep C++ linkage, so they are exported under their
# mangled names: the GCC name (Linux, MinGW) and, for an MSVC build, the
# MSVC name of 64-bit or 32-bit Windows. Python name -> (GCC, MSVC x64, MSVC x86).
BAYER_EXPORT_NAMES = {
    "MathBayerInterpolateU8": (
        "_Z22MathBayerInterpolateU8P13KxdDataStructS0_tdddiiist",
        "?MathBayerInterpolateU8@@YA?AW4KxeErrorCode@@PEAUKxdDataStruct@@0GNNNHHHFG@Z",
        "?MathBayerInterpolateU8@@YA?AW4KxeErrorCode@@PAUKxdDataStruct@@0GNNNHHHFG@Z"),
    "MathBayerInterpolateU16": (
        "_Z23MathBayerInterpolateU16P13KxdDataStructS0_tdddiiist",
        "?MathBayerInterpolateU16@@YA?AW4KxeErrorCode@@PEAUKxdDataStruct@@0GNNNHHHFG@Z",
        "?MathBayerInterpolateU16@@YA?AW4KxeErrorCode@@PAUKxdDataStruct@@0GNNNHHHFG@Z"),
    "MathBayerInterpolateU32": (
        "_Z23MathBayerInterpolateU32P13KxdDataStructS0_tdddiiist",
        "?MathBayerInterpolateU32@@YA?AW4KxeErrorCode@@PEAUKxdDataStruct@@0GNNNHHHFG@Z",
        "?MathBayerInterpolateU32@@YA?AW4KxeErrorCode@@PAUKxdDataStruct@@0GNNNHHHFG@Z"),
    "MathBayerInterpolateI16": (
        "_Z23MathBayerInterpolateI16P13KxdDataStructS0_tdddiiist",
        "?MathBayerInterpolateI16@@YA?AW4KxeErrorCode@@PEAUKxdDataStruct@@0GNNNHHHFG@Z",
        "?MathBayerInterpolateI16@@YA?AW4KxeErrorCode@@PAUKxdDataStruct@@0GNNNHHHFG@Z"),
    "MathBayerInterpolateI32": (
        "_Z23MathBayerInterpolateI32P13KxdDataStructS0_tdddiiist",
        "?MathBayerInterpolateI32@@YA?AW4KxeErrorCode@@PEAUKxdDataStruct@@0GNNNHHHFG@Z",
        "?MathBayerInterpolateI32@@YA?AW4KxeErrorCode@@PAUKxdDataStruct@@0GNNNHHHFG@Z"),
    "MathBayerInterpolateU16Devevoze": (
        "_Z31MathBayerInterpolateU16DevevozeP13KxdDataStructS0_t",
        "?MathBayerInterpolateU16Devevoze@@YA?AW4KxeErrorCode@@PEAUKxdDataStruct@@0G@Z",
        "?MathBayerInterpolateU16Devevoze@@YA?AW4KxeErrorCode@@PAUKxdDataStruct@@0G@Z"),
    "MathBayerInterpolateU8xxx": (
        "_Z25MathBayerInterpolateU8xxxP13KxdDataStructS0_",
        "?MathBayerInterpolateU8xxx@@YA?AW4KxeErrorCode@@PEAUKxdDataStruct@@0@Z",
        "?MathBayerInterpolateU8xxx@@YA?AW4KxeErrorCode@@PAUKxdDataStruct@@0@Z"),
    "MathBayerInterpolate": (
        "_Z20MathBayerInterpolateP12tagRGBTRIPLEjjPtjjt",
        "?MathBayerInterpolate@@YA?AW4KxeErrorCode@@PEAUtagRGBTRIPLE@@IIPEAGIIG@Z",
        "?MathBayerInterpolate@@YA?AW4KxeErrorCode@@PAUtagRGBTRIPLE@@IIPAGIIG@Z"),
}

_BAYER_SIGNATURES = {
    "MathBayerInterpolateU8": _BAYER_TYPED,
    "MathBayerInterpolateU16": _BAYER_TYPED,
    "MathBayerInterpolateU32": _BAYER_TYPED,
    "MathBayerInterpolateI16": _BAYER_TYPED,
    "MathBayerInterpolateI32": _BAYER_TYPED,
    "MathBayerInterpolateU16Devevoze": [_rec, _rec, c_uint16],
    "MathBayerInterpolateU8xxx": [_rec, _rec],
    "MathBayerInterpolate": [POINTER(RGBTRIPLE), c_uint32, c_uint32, c_void_p, c_uint32, c_uint32, c_uint16],
}

_dp = POINTER(c_double)
_i32p = POINTER(c_int32)
_u8p = POINTER(c_uint8)
_SENSORLINK_SIGNATURES = {
    "GetDeviceCount": [_u32p],
    "GetDeviceID": [c_char_p, _u32p, _u32p, c_uint32],
    "SPDCreate": [c_uint32],
    "SPDCreateEx": [c_uint32, c_uint32],
    "SPDDelete": [c_uint32],
    "SPDVerOfDLL": [c_uint32, _u32p, _u32p, _u32p, _u32p],
    "SPDSetHV": [c_uint32, c_int32, c_uint8, c_double],
    "SPDGetHV": [c_uint32, c_int32, _u8p, _dp],
    "SPDSetGain": [c_uint32, c_int32, c_double],
    "SPDGetGain": [c_uint32, c_int32, _dp, _dp],
    "SPDSetExposure": [c_uint32, c_double],
    "SPDGetExposure": [c_uint32, _dp],
    "SPDSetNumAvgRds": [c_uint32, c_int32],
    "SPDGetNumAvgRds": [c_uint32, _i32p],
    "SPDRead": [c_uint32, c_int32, _dp, _i32p],
    "SPDReadAll": [c_uint32, c_int32, c_int32, c_int32, _i32p],
    "SPDSetDetType": [c_uint32, c_int32, c_int32, c_uint8],
    "SPDGetDetType": [c_uint32, c_int32, _i32p, _u8p],
    "SPDGetSerialNum": [c_uint32, c_char_p],
    "SPDSetVariable": [c_uint32, c_int32, c_double],
    "SPDGetVariable": [c_uint32, c_int32, _dp],
    "SPDGetVariableInfo": [c_uint32, c_int32, POINTER(SPDVariableInfo)],
}


class Layer:
    """One loaded layer: its file and its entry points as attributes.

    The functions are ``ctypes`` functions of a ``CDLL``, so each call runs
    without the GIL.
    """

    def __init__(self, path, signatures, mangled=None, one_call_at_a_time=False):
        self.path = path
        # The raw functions, looked up by the serialised ones at each call.
        self._raw = {}
        self._one_call_at_a_time = one_call_at_a_time
        # RTLD_LOCAL: both layers export GetDeviceCount and GetDeviceID, and
        # neither may see the other's.
        try:
            self._dll = ctypes.CDLL(path, mode=getattr(os, "RTLD_LOCAL", 0))
        except OSError as error:
            if not (os.path.isabs(path) and os.path.exists(path)):
                raise
            # The loader's own words for a file of another architecture can
            # read "No such file" though the file is there.
            raise OSError(f"{path} is there but cannot be loaded, as a file of another architecture or a damaged "
                          f"copy cannot: {error}") from None
        for name, argtypes in signatures.items():
            try:
                function = getattr(self._dll, name)
            except AttributeError:
                # Another library under the layer's file name, or a build of
                # it from before this entry point.
                raise OSError(f"{path} exports no {name}: it is not a build of this layer") from None
            self._bind(name, function, argtypes)
        for name, argtypes in (mangled or {}).items():
            function = None
            for exported in BAYER_EXPORT_NAMES[name]:
                try:
                    function = getattr(self._dll, exported)
                    break
                except AttributeError:
                    continue
            if function is None:
                raise OSError(f"{path} exports no {name} under any of its known names")
            self._bind(name, function, argtypes)

    def _bind(self, name, function, argtypes):
        function.argtypes = argtypes
        function.restype = c_int32
        self._raw[name] = function
        if not self._one_call_at_a_time:
            setattr(self, name, function)
            return
        raw = self._raw

        def serialised(*args):
            # The lock is looked up at each call: a forked child has a new one.
            with _sensorlink_lock:
                return raw[name](*args)
        serialised.__name__ = name
        setattr(self, name, serialised)


# Re-entrant: a signal handler or a finaliser run by the collector in the
# middle of the first load may use the layers itself, in this same thread.
# Held across a fork, and made anew in the child, by math_instance.
_lock = threading.RLock()
# The detector layer's handle table and its binding of the instrument library
# are process-wide and unsynchronised: a lookup scans every entry while
# SPDCreate or SPDDelete writes one, and the instrument library is one
# device. So its entry points run one at a time, from whichever thread
# (each still without the GIL). Also held across a fork by math_instance.
_sensorlink_lock = threading.RLock()
_explicit_dir = None
_loaded = {}


def set_library_dir(directory):
    """Load the layers from ``directory`` (before any other use of them).

    Raises
    ------
    RuntimeError
        When a layer was already loaded from elsewhere: a process holds one
        copy of each layer, whose instance table all objects share.
    """
    global _explicit_dir
    with _lock:
        # Resolved now: the layers load at first use, maybe after a chdir,
        # where a relative name would find another copy or none.
        directory = os.path.abspath(os.fspath(directory))
        for layer in _loaded.values():
            loaded_from = os.path.dirname(layer.path)
            # The same directory spelt otherwise (a trailing slash, a link) is no change.
            if not loaded_from or os.path.realpath(loaded_from) != os.path.realpath(directory):
                raise RuntimeError(f"{layer.path} is already loaded; set the library directory before first use")
        _explicit_dir = directory


def _installed_dir():
    try:
        from ._install_location import LAYER_DIR_FROM_PACKAGE
    except ImportError:
        return None
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), LAYER_DIR_FROM_PACKAGE))


def library_dirs():
    """The directories searched for the layers, in order."""
    dirs = [_explicit_dir, os.environ.get(LIBRARY_DIR_VARIABLE) or None, _installed_dir()]
    return [d for d in dirs if d]


def find_library(layer):
    """Path of ``layer`` ("framecalc" or "sensorlink"), or its bare file name
    for the system's search when no searched directory holds it."""
    names = _FILE_NAMES[layer]
    for directory in library_dirs():
        for name in names:
            candidate = os.path.join(directory, name)
            if os.path.exists(candidate):
                return os.path.abspath(candidate)
    return names[0]


# The interface these signatures are: the layers' major version, which is
# also their soname's number.
INTERFACE = 3
_VERSION_ENTRY = {"framecalc": "MathVerOfDLL", "sensorlink": "SPDVerOfDLL"}


def _check_interface(layer, loaded):
    # A file of another interface (an old libframecalc.so found in a searched
    # directory, or by the system's search) has other signatures: calling it
    # through these would read and write the wrong arguments.
    parts = [ctypes.c_uint32() for _ in range(4)]
    if loaded._raw[_VERSION_ENTRY[layer]](0, *[ctypes.byref(p) for p in parts]) != 0 or parts[0].value != INTERFACE:
        version = ".".join(str(p.value) for p in parts)
        raise OSError(f"{loaded.path} is version {version} of the {layer} layer; this package drives version "
                      f"{INTERFACE}.x")


def _load(layer, signatures, mangled=None, one_call_at_a_time=False):
    with _lock:
        loaded = _loaded.get(layer)
        if loaded is None:
            path = find_library(layer)
            if layer == "sensorlink":
                _simulator.supply(path)
            try:
                candidate = Layer(path, signatures, mangled, one_call_at_a_time)
                _check_interface(layer, candidate)
            except OSError as error:
                searched = ", ".join(library_dirs()) or "no directory given"
                # One exception of the package's, its message complete: the
                # loader's own exception behind it would add nothing.
                raise LayerLoadError(f"cannot load the {layer} layer ({error}); searched: {searched}. Set "
                                     f"{LIBRARY_DIR_VARIABLE} or call kxlayers.set_library_dir()") from None
            loaded = _loaded[layer] = candidate
        return loaded


def framecalc():
    """The math layer, loaded on first use."""
    loaded = _loaded.get("framecalc")
    return loaded if loaded is not None else _load("framecalc", _FRAMECALC_SIGNATURES, _BAYER_SIGNATURES)


def sensorlink():
    """The detector layer, loaded on first use."""
    loaded = _loaded.get("sensorlink")
    return loaded if loaded is not None else _load("sensorlink", _SENSORLINK_SIGNATURES, one_call_at_a_time=True)
