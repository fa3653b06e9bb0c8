"""Single-image operations and two-image arithmetic on numpy arrays.

Each function runs ``MathProcessData``: the result is bit for bit what a
host gets from the layer. Arrays of any shape are processed as one flat
sequence of elements; operands must hold as many elements as the result,
their shapes may differ. Integer results wrap around and float results are
rounded once, by the layer's one conversion rule.

Any size: the layer counts at most 2^31 - 1 elements per call, so a larger
array (a stack of a thousand 2048 x 2048 frames) is processed in
consecutive pieces, with the result one call would give. In the two-image
functions a frame may stand for every frame of a stack
(``subtract(stack, dark)``: ``dark`` pairs with each frame along the
stack's leading axes, as numpy broadcasting pairs them), and a number as
``b`` is the constant form of the operation (``subtract(frame, 100)`` is
``subtract_constant(frame, 100)``, computed in double and stored once).
"""

import numbers

import numpy as np

from . import _elementwise, _validate
from .codes import Process
from .errors import DomainWarning  # noqa: F401 (the doctests use it)
from .records import is_pixel_type, new_array

_NAMES = {int(p): p.name.lower() for p in Process}
# A number as the second operand is the constant form of the operation.
_CONSTANT_FORM = {Process.ADD: Process.ADD_CONSTANT, Process.SUBTRACT: Process.SUBTRACT_CONSTANT,
                  Process.MULTIPLY: Process.MULTIPLY_CONSTANT, Process.DIVIDE: Process.DIVIDE_CONSTANT}


def _output(out, shape, dtype, source_dtype, needs_dtype):
    """The operand the result is written to."""
    if dtype is not None:
        dtype = _validate.dtype_argument(dtype)
    pixels = is_pixel_type(dtype)
    if out is not None:
        _validate.ndarray(out, "out")
        if dtype is not None and not pixels:
            _validate.out_dtype_agrees(out, dtype)
        return _elementwise.Operand(out, "out", pixels, writable=True)
    if dtype is None:
        if needs_dtype is not None:
            _validate.result_type_named(needs_dtype)
        dtype = source_dtype
    return _elementwise.Operand(new_array(shape, dtype), "out", pixels, writable=True)


def _is_number(value):
    if isinstance(value, np.ndarray):
        return value.ndim == 0
    return isinstance(value, numbers.Number)


def _repeats_along_leading_axes(short, long):
    """Whether ``short`` is a frame of ``long``'s trailing axes, as numpy
    broadcasting would pair them: leading axes of length 1 (a dark made with
    ``keepdims=True``) pair as if absent."""
    shape = short.shape
    while shape and shape[0] == 1:
        shape = shape[1:]
    return 0 < short.ndim <= long.ndim and len(shape) < long.ndim and long.shape[long.ndim - len(shape):] == shape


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
    process = _validate.code(process, "process", _validate.SINGLE_IMAGE_CODES, "single_image")
    constants = (_validate.real(a, "a"), _validate.real(b, "b"))
    _validate.ndarray(image, "image", " (a number is a constant: pass it as a)" if _is_number(image) else "")
    pixels = is_pixel_type(dtype)
    source = _elementwise.Operand(image, "image", pixels)
    shape = image.shape[:-1] if pixels else image.shape
    result = _output(out, shape, dtype, image.dtype, None)
    if source.count != result.count or result.count == 0:
        if max(source.count, result.count) > _validate.COUNT_LIMIT:
            _validate.same_count("image", source.count, "out", result.count)
        return _elementwise.one_call(process, result, [source], constants)
    return _elementwise.run(process, result, [source], constants)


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
        _validate.result_type_named("convert")
    return single_image(Process.CONVERT, image, dtype=dtype, out=out)


def two_image(process, a, b, *, dtype=None, out=None):
    """Two-image arithmetic ``process`` (1-4): a op b, element by element.

    Parameters
    ----------
    process : Process
        ``ADD``, ``SUBTRACT``, ``DIVIDE`` or ``MULTIPLY``.
    a, b : numpy.ndarray
        Operands of any of the eight numeric dtypes (each its own), with as
        many elements as the result; or one of them a frame of the other's
        trailing axes, repeated along its leading axes (``subtract(stack,
        dark)``). ``b`` may be a number: the constant form of the operation
        (for ``ADD`` and ``MULTIPLY`` ``a`` may be the number).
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
        8004 when the element counts differ (and neither operand is a frame
        of the other).
    TypeError, ValueError
        For arguments that cannot be passed: each names the argument.

    Examples
    --------
    >>> import numpy as np
    >>> stack = np.full((3, 2, 2), 10, np.uint16)
    >>> dark = np.array([[1, 2], [3, 4]], np.uint16)
    >>> two_image(Process.SUBTRACT, stack, dark, dtype=np.int32)[2].tolist()
    [[9, 8], [7, 6]]
    """
    process = _validate.code(process, "process", _validate.TWO_IMAGE_CODES, "two_image")
    a_is_number, b_is_number = _is_number(a), _is_number(b)
    if a_is_number and not b_is_number and process in (Process.ADD, Process.MULTIPLY):
        a, b, a_is_number, b_is_number = b, a, False, True
    if a_is_number:
        _validate.ndarray(a, "a", f" ({_NAMES[process]} takes a number only as b, the constant; pass an array "
                                  f"such as np.full(b.shape, a) as a)")
    if b_is_number:
        constant = _validate.real(b, "b")
        result = _output(out, getattr(a, "shape", ()), dtype, None, _NAMES[process])
        return single_image(_CONSTANT_FORM[process], a, constant, dtype=dtype, out=result.array)
    first, second = _elementwise.Operand(a, "a"), _elementwise.Operand(b, "b")
    longer = b if second.count > first.count else a
    result = _output(out, longer.shape, dtype, None, _NAMES[process])
    repeating = ((first.count < second.count and _repeats_along_leading_axes(a, b))
                 or (second.count < first.count and _repeats_along_leading_axes(b, a)))
    total = max(first.count, second.count)
    if repeating:
        _validate.same_count(f"{'b' if longer is b else 'a'}", total, "out", result.count)
    elif first.count != second.count or result.count != total or total == 0:
        if max(first.count, second.count, result.count) > _validate.COUNT_LIMIT:
            _validate.same_count("a", first.count, "b", second.count)
            _validate.same_count("a", first.count, "out", result.count)
        return _elementwise.one_call(process, result, [first, second])
    return _elementwise.run(process, result, [first, second])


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
           "multiply", "divide"]
