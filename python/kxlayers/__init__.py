"""kxlayers: the framecalc and sensorlink layers from Python, bit for bit.

numpy arrays go to the very libraries a host loads (``libframecalc.so`` /
``framecalc.dll``, ``libsensorlink.so`` / ``sensorlink.dll``) by pointer,
through ``ctypes``; every call runs without the GIL.

- Low level, one to one with the entry points: :class:`MathInstance`,
  :class:`Detector`, :func:`math_devices`, :func:`detector_devices`, the
  codes (:class:`Process`, :class:`Step`, :class:`Constant`, :class:`Data`,
  :class:`Bayer`, :class:`ErrorCode`, :class:`ElementType`) and
  :class:`KxError`.
- High level: the single-image and two-image functions (``add``,
  ``subtract``, ``clamp``, ``log10``, ...), :class:`OnlinePipeline`, the
  demosaicing functions, and :mod:`kxlayers.dask` for stacks on a cluster.

The layers are loaded on first use from :func:`set_library_dir`, the
environment variable ``KXLAYERS_LIBRARY_DIR``, or the directory the package
was installed with.
"""

from ._library import LIBRARY_DIR_VARIABLE, library_dirs, set_library_dir
from .arithmetic import (add, add_constant, band, clamp, convert, divide, divide_constant, ln, log10, multiply,
                         multiply_constant, reciprocal, single_image, sqrt, subtract, subtract_constant, two_image)
from .bayer import auto_shift, demosaic, demosaic_fixed, demosaic_half, demosaic_strided
from .codes import (Bayer, Constant, Data, ElementType, ErrorCode, OnlineFlag, Process, Spd, Step, Variable,
                    describe_error)
from .detector import Detector, VariableInfo, detector_layer_version
from .devices import Device, detector_devices, math_devices
from .errors import DomainWarning, KxError, LayerLoadError
from .math_instance import MathInstance, math_version
from .online import OnlinePipeline, PipelineSettings
from .records import C24, RGB24, rgb_view

from ._version import __version__

__all__ = [
    "LIBRARY_DIR_VARIABLE", "library_dirs", "set_library_dir",
    "add", "add_constant", "band", "clamp", "convert", "divide", "divide_constant", "ln", "log10", "multiply",
    "multiply_constant", "reciprocal", "single_image", "sqrt", "subtract", "subtract_constant", "two_image",
    "auto_shift", "demosaic", "demosaic_fixed", "demosaic_half", "demosaic_strided",
    "Bayer", "Constant", "Data", "ElementType", "ErrorCode", "OnlineFlag", "Process", "Spd", "Step", "Variable",
    "describe_error",
    "Detector", "VariableInfo", "detector_layer_version", "Device", "detector_devices", "math_devices",
    "DomainWarning", "KxError", "LayerLoadError", "MathInstance", "math_version", "OnlinePipeline", "PipelineSettings",
    "C24", "RGB24", "rgb_view",
]
