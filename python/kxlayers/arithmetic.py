"""Single-image operations and two-image arithmetic on numpy arrays.

Each function runs one ``MathProcessData`` call: the result is bit for bit
what a host gets from the layer. Arrays of any shape are processed as one
flat sequence of elements; operands must hold as many elements as the
result, their shapes may differ. Integer results wrap around and float
results are rounded once, by the layer's one conversion rule.
"""

import warnings

import numpy as np

from ._scratch import thread_instance
from .codes import Constant, Data, ErrorCode, Process
from .errors import DomainWarning, KxError
from .records import check_array, image_shape, is_pixel_type, make_record, new_array, RGB24


def _output(out, shape, dtype, source_dtype, name_of_dtype_default):
    if out is not None:
        if dtype is not None and not is_pixel_type(dtype) and np.dtype(dtype) != out.dtype:
            raise TypeError(f"out has dtype {out.dtype}, but dtype={np.dtype(dtype)} was asked for")
        check_array(out, "out", writable=True)
        return out, (dtype if is_pixel_type(dtype) else out.dtype)
    if dtype is None:
        if name_of_dtype_default is not None:
            raise TypeError(f"{name_of_dtype_default} needs dtype= or out= to name the result's element type")
        dtype = source_dtype
    return new_array(shape, dtype), dtype


def _run(process, out, out_kind, operands, a=0.0, b=0.0):
    math = thread_instance()
    math.set_process(process)
    math.set_constant(Constant.A, a)
    math.set_constant(Constant.B, b)
    records = [make_record(array, name, kind, planes=False) for name, array, kind in operands]
    layer, handle = math._layer, math._handle
    for code, record in zip((Data.OPERAND0, Data.OPERAND1), records):
        layer.MathSetData(handle, code, record)
    try:
        result = math.process_record(make_record(out, "out", out_kind, writable=True, planes=False))
    finally:
        # The layer keeps the operand pointers; null them so no stale one is left.
        for code in (Data.OPERAND0, Data.OPERAND1)[:len(records)]:
            layer.MathSetData(handle, code, None)
    if result == ErrorCode.DOMAIN:
        warnings.warn(f"{Process(process).name.lower()}: elements outside the domain were set to 0 (code 8003)",
                      DomainWarning, stacklevel=3)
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
    return _run(process, out, out_kind, [("image", image, source_kind)], a, b)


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
    check_array(a, "a")
    check_array(b, "b")
    out, out_kind = _output(out, a.shape, dtype, None, Process(process).name.lower())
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
