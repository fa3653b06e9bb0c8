"""The instrument simulator of an installed kxhost, for the detector layer.

Installed, the simulator lives in ``kx/simulator`` below the layer's
directory (``/usr/lib/kx/simulator`` from the Debian packages), where no
library search finds it: under the vendor's file name anywhere a host looks
it would be driven in place of the camera. kxhost hands it to the layer by
loading it first, as this module does: the layer's own search by the bare
name then finds the library already loaded under that name. Only when the
layer would find no instrument library at all, neither beside itself nor
through the system's search; and only from the layer's own absolute place,
never from the current directory.
"""

import ctypes
import os
import sys

_INSTRUMENT = "ARC_Instrument.dll" if sys.platform == "win32" else "libARC_Instrument.so"
# Kept for the life of the process, as the layer keeps the library it binds.
_kept = []


def installed_simulator(layer_path):
    """Where an installed kxhost keeps the simulator for the layer at layer_path."""
    return os.path.join(os.path.dirname(layer_path), "kx", "simulator", _INSTRUMENT)


def supply(layer_path):
    """Loads the installed simulator for the detector layer at layer_path when
    the layer would find no instrument library; returns its path, or None."""
    if _kept:
        return _kept[0][0]
    # A bare name is the system's search: no place to take the simulator from.
    if not os.path.isabs(layer_path):
        return None
    simulator = installed_simulator(layer_path)
    if not os.path.isfile(simulator) or os.path.exists(os.path.join(os.path.dirname(layer_path), _INSTRUMENT)):
        return None
    mode = getattr(os, "RTLD_LOCAL", 0)
    try:
        # The vendor's library on the system's search: the layer drives that one.
        ctypes.CDLL(_INSTRUMENT, mode=mode)
        return None
    except OSError:
        pass
    try:
        _kept.append((simulator, ctypes.CDLL(simulator, mode=mode)))
    except OSError:
        return None  # the layer's own search reports what it cannot find
    return simulator
