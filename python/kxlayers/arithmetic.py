"""Single-image operations and two-image arithmetic on numpy arrays.

Each function runs one ``MathProcessData`` call: the result is bit for bit
what a host gets from the layer. Arrays of any shape are processed as one
flat sequence of elements; operands must hold as many elements as the
result, their shapes may differ. Integer results wrap around and float
results are rounded once, by the layer's one conversion rule.
"""

import struct
import sys
import warnings

import numpy as np

from ._scratch import thread_scratch
from .codes import Constant, Data, ErrorCode, Process
from .errors import DomainWarning, KxError, check
from .records import RGB24, check_array, fill_record, image_shape, is_pixel_type, new_array, point_record


_NAMES = {int(p): p.name.lower() for p in Process}
_CONSTANT_BITS = struct.Struct("=dd")


def _caller_level():
    """The stack level of the first caller outside this package, so a
    warning names the user's line whichever function they called."""
    frame, level = sys._getframe(1), 1
    while frame is not None and frame.f_globals.get("__name__", "").startswith("kxlayers"):
        frame, level = frame.f_back, level + 1
    return level


def _output(out, shape, dtype, source_dtype, needs_dtype):
    """The array to write and its element type (None: the array's own dtype)."""
    pixels = is_pixel_type(dtype)
    if out is not None:
        if dtype is not None and not pixels and np.dtype(dtype) != getattr(out, "dtype", None):
            raise TypeError(f"out has dtype {getattr(out, 'dtype', None)}, but dtype={np.dtype(dtype)} was asked for")
        return out, (dtype if pixels else None)
    if dtype is None:
        if needs_dtype is not None:
            raise TypeError(f"{needs_dtype} needs dtype= or out= to name the result's element type")
        dtype = source_dtype
    return new_array(shape, dtype), (dtype if pixels else None)


def _run(process, out, out_kind, operands, constants=None):
    scratch = thread_scratch()
    layer, handle = scratch.layer, scratch.handle
    if scratch.process != process:
        check(layer.MathSetProcess(handle, process, 1), "MathSetProcess")
        scratch.process = process
    # Compared as bytes: -0.0 and 0.0 give different sums, and NaN equals nothing.
    if constants is not None and scratch.constants != (constants := _CONSTANT_BITS.pack(*constants)):
        a, b = _CONSTANT_BITS.unpack(constants)
        layer.MathSetConstant(handle, Constant.A, a)
        layer.MathSetConstant(handle, Constant.B, b)
        scratch.constants = constants
    records = scratch.records
    for index, (name, array, kind) in enumerate(operands):
        if kind is None:
            point_record(records[index], array, name)
        else:
            fill_record(records[index], array, name, kind, planes=False)
    if out_kind is None or not is_pixel_type(out_kind):
        point_record(records[2], out, "out", writable=True)
    else:
        fill_record(records[2], out, "out", out_kind, writable=True, planes=False)
    # Operand pointers are set again before every use of this instance, so
    # the stale ones the layer keeps after the call are never read.
    layer.MathSetData(handle, Data.OPERAND0, records[0])
    if len(operands) > 1:
        layer.MathSetData(handle, Data.OPERAND1, records[1])
    result = layer.MathProcessData(handle, records[2])
    if result:
        if result != ErrorCode.DOMAIN:
            raise KxError(result, "MathProcessData")
        warnings.warn(f"{_NAMES[process]}: elements outside the domain were set to 0 (code 8003)",
                      DomainWarning, stacklevel=_caller_level())
    return out


def single_image(process, image, a=0.0, b=0.0, *, dtype=None, out=None):
    """Run single-image operation ``process`` (256, 500-509) on ``image``.

    Parameters
    ----------
    process : Process
        ``CLAMP``, ``BAND``, ``ADD_CONSTANT`` ... ``CONVERT``.
    image : numpy.ndarray
        Any of the eight numeric dtypes, C-contiguous.
    a, b : float
        Constants A and B.
    dtype : dtype, optional
        The result's element type; by default ``out``'s, else ``image``'s.
        ``RGB24`` with an ``RGB24`` image copies the pixels.
    out : numpy.ndarray, optional
        Array to write into, with as many elements as ``image``.

    Returns
    -------
    numpy.ndarray
        ``out``, or a new array of ``image``'s shape.

    Warns
    -----
    DomainWarning
        Logarithm or square root of elements not above 0 (they become 0).

    Raises
    ------
    KxError
        The layer's code: 8004 when ``out`` holds another number of elements.
    """
    check_array(image, "image")
    source_kind = RGB24 if is_pixel_type(dtype) else None
    shape = image_shape(image, RGB24) if source_kind else image.shape
    out, out_kind = _output(out, shape, dtype, image.dtype, None)
    return _run(process, out, out_kind, [("image", image, source_kind)], (float(a), float(b)))


def clamp(image, low, high, *, dtype=None, out=None):
    """``low`` where v < low (or v or low is NaN), ``high`` where v > high, else v.

    Examples
    --------
    >>> import numpy as np
    >>> clamp(np.array([-5, 5, 50], np.int16), 0, 10).tolist()
    [0, 5, 10]
    """
    return single_image(Process.CLAMP, image, low, high, dtype=dtype, out=out)


def band(image, low, high, *, dtype=None, out=None):
    """1 where low < v < high (both strict), else 0."""
    return single_image(Process.BAND, image, low, high, dtype=dtype, out=out)


def add_constant(image, a, *, dtype=None, out=None):
    """v + a."""
    return single_image(Process.ADD_CONSTANT, image, a, dtype=dtype, out=out)


def subtract_constant(image, a, *, dtype=None, out=None):
    """v - a."""
    return single_image(Process.SUBTRACT_CONSTANT, image, a, dtype=dtype, out=out)


def multiply_constant(image, a, *, dtype=None, out=None):
    """v x a.

    Examples
    --------
    >>> import numpy as np
    >>> multiply_constant(np.array([100, 200], np.uint8), 2).tolist()     # wraps, as in C
    [200, 144]
    """
    return single_image(Process.MULTIPLY_CONSTANT, image, a, dtype=dtype, out=out)


def divide_constant(image, a, *, dtype=None, out=None):
    """v / a; all 0 when a is 0 or NaN."""
    return single_image(Process.DIVIDE_CONSTANT, image, a, dtype=dtype, out=out)


def log10(image, *, dtype=None, out=None):
    """log10(v); 0 (and a DomainWarning) where v <= 0.

    Examples
    --------
    >>> import numpy as np, warnings
    >>> with warnings.catch_warnings():
    ...     warnings.simplefilter("ignore", DomainWarning)
    ...     log10(np.array([100, 0], np.int32), dtype=np.float32).tolist()
    [2.0, 0.0]
    """
    return single_image(Process.LOG10, image, dtype=dtype, out=out)


def ln(image, *, dtype=None, out=None):
    """Natural logarithm; 0 (and a DomainWarning) where v <= 0."""
    return single_image(Process.LN, image, dtype=dtype, out=out)


def sqrt(image, *, dtype=None, out=None):
    """Square root; 0 (and a DomainWarning) where v <= 0."""
    return single_image(Process.SQRT, image, dtype=dtype, out=out)


def reciprocal(image, *, dtype=None, out=None):
    """1 / v; 0 where v is 0 or NaN."""
    return single_image(Process.RECIPROCAL, image, dtype=dtype, out=out)


def convert(image, *, dtype=None, out=None):
    """``image`` in another element type, by the layer's conversion rule.

    Examples
    --------
    >>> import numpy as np
    >>> convert(np.array([300.7, -1.5, np.nan]), dtype=np.uint8).tolist()
    [44, 255, 0]
    """
    if dtype is None and out is None:
        raise TypeError("convert needs dtype= or out= to name the result's element type")
    return single_image(Process.CONVERT, image, dtype=dtype, out=out)


def two_image(process, a, b, *, dtype=None, out=None):
    """Two-image arithmetic ``process`` (1-4): a op b, element by element.

    Parameters
    ----------
    process : Process
        ``ADD``, ``SUBTRACT``, ``DIVIDE`` or ``MULTIPLY``.
    a, b : numpy.ndarray
        Operands of any of the eight numeric dtypes (each its own), with as
        many elements as the result.
    dtype : dtype
        The result's element type (required unless ``out`` is given): it
        decides the arithmetic. Float results are computed in double and
        rounded once; integer results convert each operand to their own
        type first, then compute in that width and wrap around.
    out : numpy.ndarray, optional
        May be ``a`` or ``b`` itself.

    Warns
    -----
    DomainWarning
        For zero divisors (those elements are 0).

    Raises
    ------
    KxError
        8004 when the element counts differ.
    """
    out, out_kind = _output(out, getattr(a, "shape", ()), dtype, None, _NAMES[process])
    return _run(process, out, out_kind, [("a", a, None), ("b", b, None)])


def add(a, b, *, dtype=None, out=None):
    """a + b into ``dtype``.

    Examples
    --------
    >>> import numpy as np
    >>> add(np.array([250], np.uint8), np.array([10], np.int16), dtype=np.uint8).tolist()
    [4]
    """
    return two_image(Process.ADD, a, b, dtype=dtype, out=out)


def subtract(a, b, *, dtype=None, out=None):
    """a - b into ``dtype``.

    Examples
    --------
    >>> import numpy as np
    >>> frame = np.array([[1000, 1200]], np.uint16)
    >>> dark = np.array([[100, 90]], np.uint16)
    >>> subtract(frame, dark, dtype=np.float32).tolist()
    [[900.0, 1110.0]]
    """
    return two_image(Process.SUBTRACT, a, b, dtype=dtype, out=out)


def multiply(a, b, *, dtype=None, out=None):
    """a x b into ``dtype``."""
    return two_image(Process.MULTIPLY, a, b, dtype=dtype, out=out)


def divide(a, b, *, dtype=None, out=None):
    """a / b into ``dtype``; 0 and a DomainWarning where b is (or converts to) 0.

    Examples
    --------
    >>> import numpy as np, warnings
    >>> with warnings.catch_warnings(record=True) as caught:
    ...     warnings.simplefilter("always")
    ...     q = divide(np.array([6.0, 1.0]), np.array([3.0, 0.0]), dtype=np.float64)
    >>> q.tolist(), caught[0].category.__name__
    ([2.0, 0.0], 'DomainWarning')
    """
    return two_image(Process.DIVIDE, a, b, dtype=dtype, out=out)


__all__ = ["single_image", "clamp", "band", "add_constant", "subtract_constant", "multiply_constant",
           "divide_constant", "log10", "ln", "sqrt", "reciprocal", "convert", "two_image", "add", "subtract",
           "multiply", "divide", "KxError"]
