"""Single-image and two-image functions: the same bits as the C calls, over
every type pairing and the edge values of each type."""

import warnings

import numpy as np
import pytest

import kxlayers
from kxlayers import DomainWarning, KxError, Process
from values import DTYPES, edge_values, same_bits

SINGLE = [Process.CLAMP, Process.BAND, Process.ADD_CONSTANT, Process.SUBTRACT_CONSTANT, Process.MULTIPLY_CONSTANT,
          Process.DIVIDE_CONSTANT, Process.LOG10, Process.LN, Process.SQRT, Process.RECIPROCAL, Process.CONVERT]
CONSTANTS = [(-1.5, 300.25), (0.0, np.nan), (3e9, -3e9), (np.nan, 1.0)]


@pytest.mark.parametrize("process", SINGLE, ids=lambda p: p.name)
def test_single_image_matches_the_c_call(c, process):
    mismatches = []
    for src_dtype in DTYPES:
        src = edge_values(src_dtype)
        for dst_dtype in DTYPES:
            for a, b in CONSTANTS:
                expected = np.zeros(src.size, dst_dtype)
                code = c.single_image(process, src, expected, a, b)
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    got = kxlayers.single_image(process, src, a, b, dtype=dst_dtype)
                warned = any(w.category is DomainWarning for w in caught)
                if not same_bits(got, expected) or warned != (code == 8003):
                    mismatches.append((src_dtype, dst_dtype, a, b))
    assert not mismatches


@pytest.mark.parametrize("process", [Process.ADD, Process.SUBTRACT, Process.MULTIPLY, Process.DIVIDE],
                         ids=lambda p: p.name)
def test_two_image_matches_the_c_call(c, process):
    mismatches = []
    for a_dtype in DTYPES:
        a = edge_values(a_dtype)
        for b_dtype in DTYPES:
            b = edge_values(b_dtype)[::-1].copy()
            for dst_dtype in DTYPES:
                expected = np.zeros(a.size, dst_dtype)
                code = c.two_image(process, a, b, expected)
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    got = kxlayers.two_image(process, a, b, dtype=dst_dtype)
                warned = any(w.category is DomainWarning for w in caught)
                if not same_bits(got, expected) or warned != (code == 8003):
                    mismatches.append((a_dtype, b_dtype, dst_dtype))
    assert not mismatches


def test_results_keep_the_shape_and_count_every_element():
    a = np.arange(24, dtype=np.int16).reshape(2, 3, 4)
    assert kxlayers.add(a, a, dtype=np.int32).tolist() == (2 * a.astype(np.int32)).tolist()
    assert kxlayers.add_constant(a, 1).dtype == np.int16     # the source's type by default


def test_out_may_be_an_operand():
    a = np.array([[5, 7], [9, 11]], np.int16)
    b = np.array([[1, 2], [3, 4]], np.int16)
    result = kxlayers.subtract(a, b, out=a)
    assert result is a and a.tolist() == [[4, 5], [6, 7]]


def test_domain_warning_only_where_elements_were_out_of_the_domain():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        kxlayers.divide(np.ones(2), np.ones(2), dtype=np.float64)
        kxlayers.sqrt(np.array([4.0]))
        with pytest.warns(DomainWarning, match="8003") as caught:
            assert kxlayers.sqrt(np.array([4.0, -1.0])).tolist() == [2.0, 0.0]
        assert caught[0].filename == __file__       # the caller's line, not the package's


@pytest.mark.parametrize("call, error, words", [
    (lambda: kxlayers.add(np.ones(3), np.ones(3)), TypeError, "dtype= or out="),
    (lambda: kxlayers.convert(np.ones(3)), TypeError, "dtype= or out="),
    (lambda: kxlayers.add(np.ones(3), np.ones(3), dtype=np.float32, out=np.ones(3)), TypeError, "out has dtype"),
    (lambda: kxlayers.add(np.ones(3), np.ones(6)[::2], dtype=np.float64), ValueError, "b must be C-contiguous"),
    (lambda: kxlayers.clamp(np.ones(3, np.int64), 0, 1), TypeError, "image has dtype int64.*int32"),
])
def test_refusals_name_the_argument(call, error, words):
    with pytest.raises(error, match=words):
        call()


def test_count_mismatch_raises_8004():
    with pytest.raises(KxError) as caught:
        kxlayers.add(np.ones(6), np.ones(5), dtype=np.float64)
    assert caught.value.code == 8004 and caught.value.entry_point == "MathProcessData"


def test_rgb24_images_are_copied_by_the_colour_path():
    pixels = np.arange(2 * 3 * 3, dtype=np.uint8).reshape(2, 3, 3)
    copied = kxlayers.convert(pixels, dtype=kxlayers.RGB24)
    assert copied.shape == (2, 3, 3) and np.array_equal(copied, pixels)


def test_constants_that_differ_only_in_the_sign_of_zero_both_reach_the_layer():
    # The one-call functions send constants only when they change.
    negative_zero = np.array([-0.0])
    assert not np.signbit(kxlayers.add_constant(negative_zero, 0.0)[0])
    assert np.signbit(kxlayers.add_constant(negative_zero, -0.0)[0])
