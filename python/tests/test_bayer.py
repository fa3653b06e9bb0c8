"""Demosaicing: every method, pattern and sample type against the C calls,
and the colour order of the pixels handed back."""

import numpy as np
import pytest

import kxlayers
from kxlayers import Bayer
from raw_c import RGB24_CODE, record
from values import same_bits

rng = np.random.default_rng(5)
SAMPLE_TYPES = ["uint8", "uint16", "int16", "uint32", "int32"]
# (shift, gains, offsets): identity, a 12-bit scale with offsets, a negative gain, saturation, shift mod 32.
TRANSFORMS = [(0, (1.0, 1.0, 1.0), (0, 0, 0)), (4, (1.5, 0.75, 2.0), (10, -20, 300)),
              (0, (-1.0, 1.0, np.nan), (0, 0, 0)), (33, (1e30, 3.0, 0.5), (-5, 5, 0))]


def mosaic_of(dtype, rows, columns):
    info = np.iinfo(dtype)
    return rng.integers(max(info.min, -70000), min(info.max, 70000), (rows, columns), dtype=dtype, endpoint=True)


@pytest.mark.parametrize("dtype", SAMPLE_TYPES)
def test_typed_interpolation_matches_the_c_call(c, dtype):
    mismatches = []
    for rows, columns in [(2, 2), (5, 7), (6, 9)]:
        mosaic = mosaic_of(dtype, rows, columns)
        for pattern in [1, 2, 3, 4]:
            for shift, gains, offsets in TRANSFORMS:
                expected = np.zeros((rows, columns, 3), np.uint8)
                function = getattr(c, "BayerInterpolate" + {"uint8": "U8", "uint16": "U16", "int16": "I16",
                                                             "uint32": "U32", "int32": "I32"}[dtype])
                assert function(record(expected, columns, rows, RGB24_CODE), record(mosaic, columns, rows),
                                shift, *gains, *offsets, 0, pattern) == 0
                got = kxlayers.demosaic(mosaic, pattern, shift=shift, gains=gains, offsets=offsets)
                if not same_bits(got, expected):
                    mismatches.append((rows, columns, pattern, shift))
    assert not mismatches


@pytest.mark.parametrize("pattern, red_site", [(Bayer.RGGB, (0, 0)), (Bayer.GBRG, (1, 0)), (Bayer.BGGR, (1, 1)),
                                               (Bayer.GRBG, (0, 1))])
def test_pure_colours_come_back_in_blue_green_red_memory_order(pattern, red_site):
    rows, columns = 6, 8
    # A mosaic with signal only on one colour's sites, for each colour of the pattern.
    sites = {"red": red_site, "blue": (1 - red_site[0], 1 - red_site[1])}
    for colour, (r, col) in sites.items():
        mosaic = np.zeros((rows, columns), np.uint16)
        mosaic[r::2, col::2] = 200
        pixels = kxlayers.demosaic(mosaic, pattern)
        inner = pixels[2:-2, 2:-2]
        channel = {"blue": 0, "red": 2}[colour]
        assert (inner[..., channel] == 200).all() and (inner[..., 1] == 0).all()
        assert (inner[..., 2 - channel] == 0).all()
        rgb = kxlayers.rgb_view(pixels)
        assert np.shares_memory(rgb, pixels)
        assert (rgb[2:-2, 2:-2, 2 - channel] == 200).all()
    mosaic = np.zeros((rows, columns), np.uint16)
    mosaic[red_site[0]::2, 1 - red_site[1]::2] = 90
    mosaic[1 - red_site[0]::2, red_site[1]::2] = 90
    green = kxlayers.demosaic(mosaic, pattern)[2:-2, 2:-2]
    assert (green[..., 1] == 90).all() and (green[..., 0] == 0).all() and (green[..., 2] == 0).all()


def test_half_size_fixed_and_strided_match_the_c_calls(c):
    mosaic = mosaic_of("uint16", 8, 10)
    for shift in (0, 4, 35):
        expected = np.zeros((4, 5, 3), np.uint8)
        assert c.MathBayerSimple(record(expected, 5, 4, RGB24_CODE), record(mosaic, 10, 8), shift) == 0
        assert same_bits(kxlayers.demosaic_half(mosaic, shift=shift), expected)

        expected = np.zeros((8, 10, 3), np.uint8)
        assert c.Devevoze(record(expected, 10, 8, RGB24_CODE), record(mosaic, 10, 8), shift) == 0
        assert same_bits(kxlayers.demosaic_fixed(mosaic, shift=shift), expected)

        padded = mosaic_of("uint16", 8, 16)
        view = padded[:, 3:13]                       # rows 16 samples apart
        expected = np.zeros((8, 10, 3), np.uint8)
        assert c.Strided(expected.ctypes.data, 10, 8, view.ctypes.data, 16, 0, shift) == 0
        assert same_bits(kxlayers.demosaic_strided(view, shift=shift), expected)

    bytes_mosaic = mosaic_of("uint8", 7, 9)
    expected = np.zeros((7, 9, 3), np.uint8)
    assert c.U8xxx(record(expected, 9, 7, RGB24_CODE), record(bytes_mosaic, 9, 7)) == 0
    assert same_bits(kxlayers.demosaic_fixed(bytes_mosaic), expected)


@pytest.mark.parametrize("call, error, words", [
    (lambda: kxlayers.demosaic(np.zeros((4, 4), np.float32), Bayer.RGGB), TypeError, "mosaic must have dtype"),
    (lambda: kxlayers.demosaic(np.zeros((4, 8), np.uint16)[:, ::2], Bayer.RGGB), ValueError, "C-contiguous"),
    (lambda: kxlayers.demosaic(np.zeros((4, 4), np.uint16), 1, out=np.zeros((4, 4, 3), np.uint16)), ValueError,
     "out must be a uint8 array"),
    (lambda: kxlayers.demosaic_strided(np.zeros((4, 8), np.uint16)[:, ::2]), ValueError, "adjacent columns"),
    (lambda: kxlayers.demosaic_fixed(np.zeros((4, 4), np.uint8), shift=2), ValueError, "no shift"),
    # No integer largest sample to pick a shift from (a NaN failed inside int()).
    (lambda: kxlayers.auto_shift(np.full((4, 4), np.nan)), TypeError, "shift is picked for integer samples"),
])
def test_refusals(call, error, words):
    with pytest.raises(error, match=words):
        call()


def test_too_small_mosaic_raises_8000():
    with pytest.raises(kxlayers.KxError) as caught:
        kxlayers.demosaic(np.zeros((1, 5), np.uint16), Bayer.RGGB)
    assert caught.value.code == 8000


def test_crop_border_keeps_the_interior_and_the_auto_shift_fits_the_data_into_8_bits():
    mosaic = mosaic_of("uint16", 7, 9) >> 4                   # 12-bit samples
    full, shift = kxlayers.demosaic(mosaic, Bayer.GRBG, return_shift=True)
    assert shift == kxlayers.auto_shift(mosaic) == 4
    assert np.array_equal(full, kxlayers.demosaic(mosaic, Bayer.GRBG, shift=4))
    inner = kxlayers.demosaic(mosaic, Bayer.GRBG, crop_border=True)
    assert inner.shape == (5, 7, 3) and inner.flags.c_contiguous and np.array_equal(inner, full[1:-1, 1:-1])
    out = np.empty((5, 7, 3), np.uint8)
    assert kxlayers.demosaic_fixed(mosaic, crop_border=True, out=out) is out
    assert np.array_equal(out, kxlayers.demosaic_fixed(mosaic)[1:-1, 1:-1])
    with pytest.raises(ValueError, match="method='simple' takes no pattern"):
        kxlayers.demosaic(mosaic, 2, method="simple")
