"""numpy arrays as the layers' data records, by pointer and without copies.

Element types are numpy dtypes for the eight numeric codes, and the names
:data:`RGB24` and :data:`C24` for the 3-byte pixels, which are ``uint8``
arrays whose last axis has length 3: ``(rows, columns, 3)``.

``RGB24`` holds blue, green, red in memory (the Windows ``RGBTRIPLE``
order). :func:`rgb_view` gives the red, green, blue view that matplotlib and
tifffile expect, without copying.
"""

import numpy as np

from ._structs import KxdDataStruct
from .codes import ElementType

RGB24 = "rgb24"
"""Element type of colour pixels in blue, green, red byte order."""

C24 = "c24"
"""Element type of three 8-bit samples that the online pipeline reduces to grey."""

_CODE_OF_DTYPE = {
    np.dtype(np.int8): ElementType.I8,
    np.dtype(np.int16): ElementType.I16,
    np.dtype(np.int32): ElementType.I32,
    np.dtype(np.float32): ElementType.F32,
    np.dtype(np.float64): ElementType.F64,
    np.dtype(np.uint8): ElementType.U8,
    np.dtype(np.uint16): ElementType.U16,
    np.dtype(np.uint32): ElementType.U32,
}
_CODE_OF_PIXEL = {RGB24: ElementType.RGB24, C24: ElementType.C24}
NUMERIC_DTYPES = tuple(_CODE_OF_DTYPE)
_DTYPE_NAMES = "int8, int16, int32, float32, float64, uint8, uint16, uint32"


def element_type(dtype):
    """The ``ElementType`` of a numpy dtype, or of ``RGB24`` / ``C24``.

    Examples
    --------
    >>> element_type("uint16"), element_type(RGB24)
    (<ElementType.U16: 7>, <ElementType.RGB24: 11>)
    """
    if isinstance(dtype, str) and dtype in _CODE_OF_PIXEL:
        return _CODE_OF_PIXEL[dtype]
    try:
        return _CODE_OF_DTYPE[np.dtype(dtype)]
    except (TypeError, KeyError):
        raise TypeError(f"element type {dtype!r} is not one of {_DTYPE_NAMES}, RGB24, C24") from None


def is_pixel_type(kind):
    return isinstance(kind, str) and kind in _CODE_OF_PIXEL


def new_array(shape, kind):
    """An uninitialised array for elements of ``kind`` (pixels get a last axis of 3)."""
    if is_pixel_type(kind):
        return np.empty(tuple(shape) + (3,), np.uint8)
    return np.empty(shape, np.dtype(kind))


def image_shape(array, kind):
    """(rows, columns) of an array of elements of ``kind``."""
    shape = array.shape[:-1] if is_pixel_type(kind) else array.shape
    return tuple(shape[-2:]) if len(shape) >= 2 else (1,) + tuple(shape)


def _sizes(array, name, kind, planes):
    """xSize, ySize, zSize of an array: (columns,), (rows, columns) or
    (planes, rows, columns); with ``planes`` false, every leading axis counts
    as rows, so the record holds all elements of the array."""
    shape = array.shape
    if is_pixel_type(kind):
        if array.dtype != np.uint8 or array.ndim < 2 or shape[-1] != 3:
            raise TypeError(f"{name} must be a uint8 array of shape (rows, columns, 3) for {kind.upper()} pixels, "
                            f"not {array.dtype} {shape}")
        shape = shape[:-1]
    if len(shape) == 0:
        raise ValueError(f"{name} must have at least one image axis")
    if not planes and len(shape) > 2:
        sizes = (shape[-1], int(np.prod(shape[:-1])), 1)
    elif len(shape) == 1:
        sizes = (shape[0], 1, 1)
    elif len(shape) == 2:
        sizes = (shape[1], shape[0], 1)
    elif len(shape) == 3:
        sizes = (shape[2], shape[1], shape[0])
    else:
        raise ValueError(f"{name} must have 1 to 3 image axes, not shape {array.shape}")
    if max(sizes) > 0xFFFFFFFF:
        raise ValueError(f"{name} is too large for a data record: shape {array.shape}")
    return sizes


def check_array(array, name, writable=False):
    """Refuse what the layer could only get through a copy."""
    if not isinstance(array, np.ndarray):
        raise TypeError(f"{name} must be a numpy array, not {type(array).__name__}")
    flags = array.flags
    if not flags.c_contiguous:
        raise ValueError(f"{name} must be C-contiguous (the layer reads it by pointer); "
                         f"pass np.ascontiguousarray({name}) to copy it")
    if not flags.aligned:
        raise ValueError(f"{name} must be aligned to its element size; pass a copy of it")
    if writable and not flags.writeable:
        raise ValueError(f"{name} is read-only, and the layer writes into it")


def fill_record(record, array, name, kind=None, writable=False, planes=True):
    """Point ``record`` at ``array``; ``kind`` defaults to the array's dtype.

    The record refers to the array's memory: keep the array alive while the
    record may be used.
    """
    check_array(array, name, writable)
    if kind is None:
        if array.dtype not in _CODE_OF_DTYPE:
            raise TypeError(f"{name} must have one of the dtypes {_DTYPE_NAMES}, not {array.dtype}")
        kind = array.dtype
    code = element_type(kind)
    if not is_pixel_type(kind) and array.dtype != np.dtype(kind):
        raise TypeError(f"{name} must have dtype {np.dtype(kind)}, not {array.dtype}")
    record.xSize, record.ySize, record.zSize = _sizes(array, name, kind, planes)
    record.type = code
    record.data = array.ctypes.data
    return record


def point_record(record, array, name, writable=False):
    """:func:`fill_record` for an array of one of the eight numeric dtypes,
    all its elements as rows of its last axis: the short path of the
    one-call functions, which checks the same and refuses the same."""
    try:
        code = _CODE_OF_DTYPE[array.dtype]
        flags = array.flags
        shape = array.shape
    except (AttributeError, KeyError):
        return fill_record(record, array, name, None, writable, planes=False)
    if not (flags.c_contiguous and flags.aligned and (flags.writeable or not writable)) or len(shape) != 2:
        return fill_record(record, array, name, None, writable, planes=False)
    rows, columns = shape
    if rows > 0xFFFFFFFF or columns > 0xFFFFFFFF:
        return fill_record(record, array, name, None, writable, planes=False)
    record.xSize = columns
    record.ySize = rows
    record.type = code
    record.data = array.ctypes.data
    return record


def make_record(array, name, kind=None, writable=False, planes=True):
    """A new ``KxdDataStruct`` describing ``array`` (see :func:`fill_record`)."""
    return fill_record(KxdDataStruct(), array, name, kind, writable, planes)


def rgb_view(pixels):
    """Red, green, blue view of ``RGB24`` pixels, which hold blue, green, red.

    No copy is made: the view reverses the last axis, so writing through it
    writes the pixels.

    Examples
    --------
    >>> bgr = np.array([[[1, 2, 3]]], np.uint8)
    >>> rgb_view(bgr)[0, 0].tolist()
    [3, 2, 1]
    >>> np.shares_memory(rgb_view(bgr), bgr)
    True
    """
    return pixels[..., ::-1]
