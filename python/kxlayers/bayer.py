"""Bayer demosaicing into RGB24 pixels: every method the math layer has.

Results are ``(rows, columns, 3)`` ``uint8`` arrays holding blue, green,
red in memory (``RGB24``). Use :func:`kxlayers.rgb_view` (``[..., ::-1]``,
no copy) to hand them to matplotlib or tifffile as red, green, blue.
"""

import ctypes

import numpy as np

from . import _library
from ._structs import RGBTRIPLE
from .codes import Bayer
from .errors import check
from .records import RGB24, check_array, make_record

_TYPED = {
    np.dtype(np.uint8): "MathBayerInterpolateU8",
    np.dtype(np.uint16): "MathBayerInterpolateU16",
    np.dtype(np.int16): "MathBayerInterpolateI16",
    np.dtype(np.uint32): "MathBayerInterpolateU32",
    np.dtype(np.int32): "MathBayerInterpolateI32",
}
_FIXED = {np.dtype(np.uint16): "MathBayerInterpolateU16Devevoze", np.dtype(np.uint8): "MathBayerInterpolateU8xxx"}


def _mosaic(mosaic, accepted, name="mosaic"):
    check_array(mosaic, name)
    if mosaic.ndim != 2:
        raise ValueError(f"{name} must be a (rows, columns) array, not shape {mosaic.shape}")
    if mosaic.dtype not in accepted:
        names = ", ".join(str(d) for d in accepted)
        raise TypeError(f"{name} must have dtype {names}, not {mosaic.dtype}")


def _pixels(out, shape):
    if out is None:
        return np.zeros(shape + (3,), np.uint8)
    check_array(out, "out", writable=True)
    if out.dtype != np.uint8 or out.shape != shape + (3,):
        raise ValueError(f"out must be a uint8 array of shape {shape + (3,)}, not {out.dtype} {out.shape}")
    return out


def demosaic(mosaic, pattern, *, shift=0, gains=(1.0, 1.0, 1.0), offsets=(0, 0, 0), out=None):
    """Interpolate a full-size colour image (``MathBayerInterpolateU8`` ... ``I32``).

    Parameters
    ----------
    mosaic : numpy.ndarray
        ``(rows, columns)`` samples: ``uint8``, ``uint16``, ``int16``,
        ``uint32`` or ``int32`` (the function of that type is called).
    pattern : Bayer or int
        The 2 x 2 tile at an even row and column: ``Bayer.RGGB``, ``GBRG``,
        ``BGGR`` or ``GRBG`` (any other number: the layer's own rule).
    shift : int
        Right shift (mod 32) after the gain.
    gains : (red, green, blue)
        Factors of the colour transform, 1 by default (the layer's instance
        default for process 2001 is 0).
    offsets : (red, green, blue)
        A channel is 0 at or below its offset; above it,
        ``(v - offset) * gain >> shift``, saturated at 255.
    out : numpy.ndarray, optional
        ``(rows, columns, 3)`` ``uint8`` to write into.

    Returns
    -------
    numpy.ndarray
        ``RGB24`` pixels, blue, green, red in memory.

    Examples
    --------
    >>> import numpy as np
    >>> from kxlayers import Bayer, rgb_view
    >>> red = np.zeros((4, 4), np.uint16)
    >>> red[0::2, 0::2] = 1000                    # the R sites of R G / G B
    >>> pixels = demosaic(red, Bayer.RGGB, shift=2)
    >>> rgb_view(pixels)[1, 1].tolist()           # a blue site inside: its red from 4 diagonals
    [250, 0, 0]
    """
    _mosaic(mosaic, tuple(_TYPED))
    pixels = _pixels(out, mosaic.shape)
    function = getattr(_library.framecalc(), _TYPED[mosaic.dtype])
    (red_gain, green_gain, blue_gain), (red_offset, green_offset, blue_offset) = gains, offsets
    check(function(make_record(pixels, "out", RGB24), make_record(mosaic, "mosaic"), shift & 0xFFFF,
                   red_gain, green_gain, blue_gain, red_offset, green_offset, blue_offset, 0, int(pattern) & 0xFFFF),
          _TYPED[mosaic.dtype])
    return pixels


def demosaic_half(mosaic, *, shift=0, out=None):
    """Halve a G R / B G mosaic: each 2 x 2 tile one pixel (``MathBayerSimple``).

    ``mosaic`` is read as unsigned 16-bit samples; each channel is shifted
    right by ``shift`` (mod 32) and cut to its low 8 bits (no saturation).
    The result is ``(rows // 2, columns // 2, 3)``.
    """
    _mosaic(mosaic, (np.dtype(np.uint16), np.dtype(np.int16)))
    pixels = _pixels(out, (mosaic.shape[0] // 2, mosaic.shape[1] // 2))
    check(_library.framecalc().MathBayerSimple(make_record(pixels, "out", RGB24), make_record(mosaic, "mosaic"),
                                               shift & 0xFFFF), "MathBayerSimple")
    return pixels


def demosaic_fixed(mosaic, *, shift=0, out=None):
    """Interpolate a G R / B G mosaic without gains or saturation.

    ``uint16`` samples go through ``MathBayerInterpolateU16Devevoze`` (each
    value shifted right by ``shift`` mod 32, low 8 bits kept), ``uint8``
    samples through ``MathBayerInterpolateU8xxx`` (written as they are;
    ``shift`` must be 0).
    """
    _mosaic(mosaic, tuple(_FIXED))
    pixels = _pixels(out, mosaic.shape)
    layer = _library.framecalc()
    dst, src = make_record(pixels, "out", RGB24), make_record(mosaic, "mosaic")
    if mosaic.dtype == np.uint8:
        if shift:
            raise ValueError("8-bit fixed-pattern demosaicing takes no shift")
        check(layer.MathBayerInterpolateU8xxx(dst, src), "MathBayerInterpolateU8xxx")
    else:
        check(layer.MathBayerInterpolateU16Devevoze(dst, src, shift & 0xFFFF), "MathBayerInterpolateU16Devevoze")
    return pixels


def demosaic_strided(samples, *, shift=0, out=None):
    """``MathBayerInterpolate``: a G R / B G frame whose rows lie apart in a larger buffer.

    ``samples`` is a ``uint16`` ``(rows, columns)`` array whose columns are
    adjacent and whose rows may be any whole number of samples apart (a
    slice such as ``sensor[:, :width]`` of a padded read-out): the one
    method that reads a non-contiguous view, by its row stride. Rules as
    :func:`demosaic_fixed` for ``uint16``.
    """
    if not isinstance(samples, np.ndarray):
        raise TypeError(f"samples must be a numpy array, not {type(samples).__name__}")
    if samples.dtype != np.uint16 or samples.ndim != 2:
        raise TypeError(f"samples must be a uint16 (rows, columns) array, not {samples.dtype} {samples.shape}")
    row_stride, column_stride = samples.strides
    if column_stride != 2 or row_stride < 2 * samples.shape[1] or row_stride % 2 or not samples.flags.aligned:
        raise ValueError("samples must have adjacent columns and rows a whole number of samples apart, "
                         "at least a row long")
    pixels = _pixels(out, samples.shape)
    rows, columns = samples.shape
    check(_library.framecalc().MathBayerInterpolate(pixels.ctypes.data_as(ctypes.POINTER(RGBTRIPLE)), columns, rows,
                                                    samples.ctypes.data, row_stride // 2, 0, shift & 0xFFFF),
          "MathBayerInterpolate")
    return pixels


__all__ = ["demosaic", "demosaic_half", "demosaic_fixed", "demosaic_strided", "Bayer"]
