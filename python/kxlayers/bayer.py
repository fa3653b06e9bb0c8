"""Bayer demosaicing into RGB24 pixels: every method the math layer has.

Results are ``(rows, columns, 3)`` ``uint8`` arrays holding blue, green,
red in memory (``RGB24``). Use :func:`kxlayers.rgb_view` (``[..., ::-1]``,
no copy) to hand them to matplotlib or tifffile as red, green, blue.

The shift is picked as kxhost picks it unless you give one: the smallest
right shift that brings the mosaic's largest sample into 8 bits (12-bit
data in 16-bit samples takes 4); :func:`auto_shift` gives it, and
``return_shift=True`` returns it beside the pixels.

Borders: the typed interpolation (:func:`demosaic`) makes row 0, the last
row and the first and last columns by fixed rules that take the G B / R G
layout whatever the pattern, so with three of the four patterns the
one-pixel frame around the image has wrong colours. ``crop_border=True``
returns only the (rows - 2) x (columns - 2) interior, as kxhost's
``demosaic --crop-border`` writes it. The fixed-pattern functions use their
own G R / B G layout at the borders too.
"""

import ctypes

import numpy as np

from . import _call, _library, _validate
from ._structs import RGBTRIPLE
from .codes import Bayer
from .records import RGB24, make_record

_TYPED = {
    np.dtype(np.uint8): "MathBayerInterpolateU8",
    np.dtype(np.uint16): "MathBayerInterpolateU16",
    np.dtype(np.int16): "MathBayerInterpolateI16",
    np.dtype(np.uint32): "MathBayerInterpolateU32",
    np.dtype(np.int32): "MathBayerInterpolateI32",
}
_FIXED = {np.dtype(np.uint16): "MathBayerInterpolateU16Devevoze", np.dtype(np.uint8): "MathBayerInterpolateU8xxx"}


_METHODS = ("interpolate", "simple", "fixed")
_U16 = np.dtype(np.uint16)


def _mosaic(mosaic, accepted, name="mosaic"):
    _validate.mosaic(mosaic, name, accepted)


def _pixels(out, shape, mosaic):
    if out is None:
        return np.zeros(shape + (3,), np.uint8)
    _validate.pixel_output(out, shape + (3,))
    _validate.pixels_apart(out, mosaic)
    return out


def shift_into_eight_bits(largest):
    """The smallest right shift that brings ``largest`` into 8 bits (kxhost's rule).

    Examples
    --------
    >>> shift_into_eight_bits(4095), shift_into_eight_bits(255), shift_into_eight_bits(-7)
    (4, 0, 0)
    """
    largest = max(int(largest), 0)
    return max(largest.bit_length() - 8, 0)


def auto_shift(mosaic, unsigned16=False):
    """The shift kxhost picks for ``mosaic``: from its largest sample (negative
    samples count as 0); ``unsigned16`` reads the samples as the fixed and
    simple conversions do, as unsigned 16-bit."""
    _validate.ndarray(mosaic, "mosaic")
    _validate.integer_samples(mosaic.dtype, "mosaic")
    if mosaic.size == 0:
        return 0
    samples = mosaic.view(_U16) if unsigned16 and mosaic.dtype.itemsize == 2 else mosaic
    return shift_into_eight_bits(samples.max())


def _shift(shift, mosaic, unsigned16=False):
    if isinstance(shift, str) and shift == "auto":
        return auto_shift(mosaic, unsigned16)
    return _validate.shift(shift)


def _cropped(pixels, crop_border, out):
    if not crop_border:
        return pixels
    interior = pixels[1:-1, 1:-1]
    if out is None:
        return np.ascontiguousarray(interior)
    _validate.pixel_output(out, interior.shape, " (the interior)")
    out[...] = interior
    return out


def _returned(pixels, shift, return_shift):
    return (pixels, shift) if return_shift else pixels


def demosaic(mosaic, pattern=None, *, shift="auto", gains=(1.0, 1.0, 1.0), offsets=(0, 0, 0), crop_border=False,
             method="interpolate", return_shift=False, out=None):
    """Interpolate a full-size colour image (``MathBayerInterpolateU8`` ... ``I32``).

    Parameters
    ----------
    mosaic : numpy.ndarray
        ``(rows, columns)`` samples: ``uint8``, ``uint16``, ``int16``,
        ``uint32`` or ``int32`` (the function of that type is called).
    pattern : Bayer or int
        The 2 x 2 tile at an even row and column: ``Bayer.RGGB`` (1, the
        default, as kxhost's), ``GBRG`` (2), ``BGGR`` (3) or ``GRBG`` (4).
    shift : int or "auto"
        Right shift after the gain, 0 to 65535, applied mod 32 by the layer.
        ``"auto"`` (the default): the smallest that brings the mosaic's
        largest sample into 8 bits, as kxhost picks it (:func:`auto_shift`).
    gains : (red, green, blue)
        Factors of the colour transform, 1 by default (the layer's instance
        default for process 2001 is 0).
    offsets : (red, green, blue)
        Integers (32-bit): a channel is 0 at or below its offset; above it,
        ``(v - offset) * gain >> shift``, saturated at 255.
    crop_border : bool
        Return only the ``(rows - 2, columns - 2)`` interior, leaving out
        the border pixels that fixed rules make (see the module's notes).
    method : {"interpolate", "simple", "fixed"}
        kxhost's ``--method``: "simple" is :func:`demosaic_half`, "fixed"
        :func:`demosaic_fixed`; they take no pattern, gains or offsets.
    return_shift : bool
        Return ``(pixels, shift)``: the shift that was applied.
    out : numpy.ndarray, optional
        ``(rows, columns, 3)`` ``uint8`` to write into (the interior's shape
        with ``crop_border``).

    Returns
    -------
    numpy.ndarray
        ``RGB24`` pixels, blue, green, red in memory (and the shift, with
        ``return_shift``).

    Examples
    --------
    >>> import numpy as np
    >>> from kxlayers import Bayer, rgb_view
    >>> red = np.zeros((4, 4), np.uint16)
    >>> red[0::2, 0::2] = 1000                    # the R sites of R G / G B
    >>> pixels, shift = demosaic(red, Bayer.RGGB, return_shift=True)
    >>> shift                                     # 1000 needs 2 bits less to fit 8 bits
    2
    >>> rgb_view(pixels)[1, 1].tolist()           # a blue site inside: its red from 4 diagonals
    [250, 0, 0]
    """
    method = _validate.choice(method, "method", {m: m for m in _METHODS})
    crop_border = _validate.flag(crop_border, "crop_border")
    if method != "interpolate":
        given = [name for name, value, default in (("pattern", pattern, None), ("gains", gains, (1.0, 1.0, 1.0)),
                                                   ("offsets", offsets, (0, 0, 0)))
                 if value is not default and value is not None]
        _validate.fixed_layout_options(method, given, crop_border)
        convert = demosaic_half if method == "simple" else demosaic_fixed
        return convert(mosaic, shift=shift, return_shift=return_shift, out=out, **(
            {"crop_border": crop_border} if method == "fixed" else {}))
    pattern = _validate.pattern(Bayer.RGGB if pattern is None else pattern)
    gains = _validate.reals(gains, "gains", 3)
    offsets = _validate.integers(offsets, "offsets", 3, -2 ** 31, 2 ** 31 - 1)
    _mosaic(mosaic, tuple(_TYPED))
    shift = _shift(shift, mosaic)
    pixels = _pixels(None if crop_border else out, mosaic.shape, mosaic)
    name = _TYPED[mosaic.dtype]
    function = getattr(_library.framecalc(), name)
    _call.check(function(make_record(pixels, "out", RGB24, count_limit=False),
                         make_record(mosaic, "mosaic", count_limit=False), shift, *gains, *offsets, 0, pattern), name)
    return _returned(_cropped(pixels, crop_border, out), shift, return_shift)


def demosaic_half(mosaic, *, shift="auto", return_shift=False, out=None):
    """Halve a G R / B G mosaic: each 2 x 2 tile one pixel (``MathBayerSimple``).

    ``mosaic`` is read as unsigned 16-bit samples (``uint8`` samples are
    widened to them first, as kxhost does); each channel is shifted right by
    ``shift`` (0 to 65535, mod 32; ``"auto"``, the default, as
    :func:`demosaic`) and cut to its low 8 bits (no saturation). The result
    is ``(rows // 2, columns // 2, 3)``.
    """
    _mosaic(mosaic, (np.dtype(np.uint16), np.dtype(np.int16), np.dtype(np.uint8)))
    shift = _shift(shift, mosaic, unsigned16=True)
    if mosaic.dtype == np.uint8:
        # The layer reads 16-bit samples whatever the record declares.
        mosaic = mosaic.astype(_U16)
    pixels = _pixels(out, (mosaic.shape[0] // 2, mosaic.shape[1] // 2), mosaic)
    _call.check(_library.framecalc().MathBayerSimple(make_record(pixels, "out", RGB24, count_limit=False),
                                                     make_record(mosaic, "mosaic", count_limit=False), shift),
                "MathBayerSimple")
    return _returned(pixels, shift, return_shift)


def demosaic_fixed(mosaic, *, shift="auto", crop_border=False, return_shift=False, out=None):
    """Interpolate a G R / B G mosaic without gains or saturation.

    ``uint16`` samples go through ``MathBayerInterpolateU16Devevoze`` (each
    value shifted right by ``shift``, 0 to 65535, mod 32, low 8 bits kept;
    ``"auto"``, the default, as :func:`demosaic`), ``uint8`` samples
    through ``MathBayerInterpolateU8xxx`` (written as they are; ``shift``
    must be 0 or "auto", and is 0). ``crop_border`` as for :func:`demosaic`.
    """
    crop_border = _validate.flag(crop_border, "crop_border")
    _mosaic(mosaic, tuple(_FIXED))
    layer = _library.framecalc()
    if mosaic.dtype == np.uint8:
        if not (isinstance(shift, str) and shift == "auto"):
            _validate.no_shift_for_bytes(_validate.shift(shift))
        shift = 0
    else:
        shift = _shift(shift, mosaic, unsigned16=True)
    pixels = _pixels(None if crop_border else out, mosaic.shape, mosaic)
    dst, src = make_record(pixels, "out", RGB24, count_limit=False), make_record(mosaic, "mosaic", count_limit=False)
    if mosaic.dtype == np.uint8:
        _call.check(layer.MathBayerInterpolateU8xxx(dst, src), "MathBayerInterpolateU8xxx")
    else:
        _call.check(layer.MathBayerInterpolateU16Devevoze(dst, src, shift), "MathBayerInterpolateU16Devevoze")
    return _returned(_cropped(pixels, crop_border, out), shift, return_shift)


def demosaic_strided(samples, *, shift="auto", return_shift=False, out=None):
    """``MathBayerInterpolate``: a G R / B G frame whose rows lie apart in a larger buffer.

    ``samples`` is a ``uint16`` ``(rows, columns)`` array whose columns are
    adjacent and whose rows may be any whole number of samples apart (a
    slice such as ``sensor[:, :width]`` of a padded read-out), at most
    2^32 - 1 samples: the one method that reads a non-contiguous view, by
    its row stride. Rules as :func:`demosaic_fixed` for ``uint16``.
    """
    row_stride = _validate.strided_samples(samples)
    rows, columns = samples.shape
    shift = _shift(shift, samples)
    pixels = _pixels(out, samples.shape, samples)
    _call.check(_library.framecalc().MathBayerInterpolate(pixels.ctypes.data_as(ctypes.POINTER(RGBTRIPLE)), columns,
                                                          rows, samples.ctypes.data, row_stride, 0, shift),
                "MathBayerInterpolate")
    return _returned(pixels, shift, return_shift)


__all__ = ["demosaic", "demosaic_half", "demosaic_fixed", "demosaic_strided", "auto_shift", "shift_into_eight_bits",
           "Bayer"]
