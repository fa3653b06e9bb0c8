"""numpy arrays as the layers' data records, by pointer and without copies.

Element types are numpy dtypes for the eight numeric codes, and the names
:data:`RGB24` and :data:`C24` for the 3-byte pixels, which are ``uint8``
arrays whose last axis has length 3: ``(rows, columns, 3)``.

``RGB24`` holds blue, green, red in memory (the Windows ``RGBTRIPLE``
order). :func:`rgb_view` gives the red, green, blue view that matplotlib and
tifffile expect, without copying.

A record is filled from an array at the moment it is used and describes the
array as it is then; nothing about an array is kept between calls.
"""

import ctypes

import numpy as np

from . import _validate
from ._structs import KxdDataStruct
from .codes import ElementType

RGB24 = "rgb24"
"""Element type of colour pixels in blue, green, red byte order."""

C24 = "c24"
"""Element type of three 8-bit samples that the online pipeline reduces to grey."""

CODE_OF_DTYPE = {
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
NUMERIC_DTYPES = tuple(CODE_OF_DTYPE)


def _pointer_reader():
    """The fastest way to an array's data pointer: numpy's array object
    begins with the object header and then that pointer (the layout of its
    public ``PyArrayObject_fields``), read here in some 0.1 us where
    ``array.ctypes.data`` takes about 1 us. Checked against
    ``array.ctypes.data`` on views, offsets and every element size first;
    an interpreter where the layout differs gets ``ctypes.data``."""
    offset = object.__basicsize__
    read = ctypes.c_void_p.from_address

    def pointer(array):
        return read(id(array) + offset).value or 0

    base = np.arange(64, dtype=np.float64)
    probes = [base, base[3:], base.view(np.uint8)[5:], base.reshape(8, 8)[2:, :], np.empty(0, np.int16),
              np.zeros((2, 3, 3), np.uint8), np.empty((4, 4), np.uint32)]
    if all(pointer(probe) == probe.ctypes.data for probe in probes if probe.size):
        return pointer
    return lambda array: array.ctypes.data


data_pointer = _pointer_reader()


def element_type(dtype):
    """The ``ElementType`` of a numpy dtype, or of ``RGB24`` / ``C24``.

    Examples
    --------
    >>> element_type("uint16"), element_type(RGB24)
    (<ElementType.U16: 7>, <ElementType.RGB24: 11>)
    """
    kind = _validate.dtype_argument(dtype, "element type", pixels=(RGB24, C24))
    return _CODE_OF_PIXEL[kind] if is_pixel_type(kind) else CODE_OF_DTYPE[kind]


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


def element_count(array, kind=None):
    """Elements of the array as the layer counts them (pixels of 3 bytes count once)."""
    return array.size // 3 if is_pixel_type(kind) else array.size


def _sizes(array, name, kind, planes, count_limit):
    """xSize, ySize, zSize of an array: (columns,), (rows, columns) or
    (planes, rows, columns); with ``planes`` false, every leading axis counts
    as rows, so the record holds all elements of the array."""
    shape = array.shape
    if is_pixel_type(kind):
        _validate.pixel_array(array, name, kind)
        shape = shape[:-1]
    if planes:
        _validate.image_axes(shape, name)
    elif len(shape) == 0:
        _validate.image_axes(shape, name)
    if not planes and len(shape) > 2:
        sizes = (shape[-1], _validate.element_count(shape[:-1]), 1)
    elif len(shape) == 1:
        sizes = (shape[0], 1, 1)
    elif len(shape) == 2:
        sizes = (shape[1], shape[0], 1)
    else:
        sizes = (shape[2], shape[1], shape[0])
    for side in sizes:
        _validate.side_within_limit(side, name, "a data record")
    if count_limit:
        _validate.count_within_limit(sizes[0] * sizes[1], name, "a data record")
    return sizes


def check_array(array, name, writable=False):
    """Refuse what the layer could only get through a copy."""
    _validate.ndarray(array, name)
    _validate.layout(array, name, writable)


def fill_record(record, array, name, kind=None, writable=False, planes=True, count_limit=True):
    """Point ``record`` at ``array``; ``kind`` defaults to the array's dtype.

    The record refers to the array's memory as it is now: keep the array
    alive, and unchanged in size, while the record may be used.
    ``count_limit`` refuses arrays whose rows x columns the layer's 32-bit
    element count cannot hold (the Bayer functions size their work in 64
    bits and take them).
    """
    check_array(array, name, writable)
    if kind is None:
        _validate.numeric_array(array, name)
        code = CODE_OF_DTYPE[array.dtype]
    else:
        kind = _validate.dtype_argument(kind, "element type", pixels=(RGB24, C24))
        code = element_type(kind)
        if not is_pixel_type(kind):
            _validate.numeric_array(array, name, (kind,))
    record.xSize, record.ySize, record.zSize = _sizes(array, name, kind, planes, count_limit)
    record.type = code
    record.data = data_pointer(array)
    return record


def make_record(array, name, kind=None, writable=False, planes=True, count_limit=True):
    """A new ``KxdDataStruct`` describing ``array`` (see :func:`fill_record`)."""
    return fill_record(KxdDataStruct(), array, name, kind, writable, planes, count_limit)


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
