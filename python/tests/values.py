"""Edge values of every element type, as arrays, shared by the bit-exactness tests."""

import numpy as np

DTYPES = [np.dtype(t) for t in (np.int8, np.int16, np.int32, np.float32, np.float64, np.uint8, np.uint16, np.uint32)]

# Wrap-around, sign, the 2^31 / 2^32 / 2^63 boundaries, NaN, infinities, signed zero, a subnormal.
_FLOATS = [0.0, -0.0, 1.0, -1.0, 0.5, -1.5, 2.5, 127.0, 128.0, 255.0, 256.0, 300.7, -300.7, 32767.0, 32768.0,
           65535.0, 65536.0, 2147483647.0, 2147483648.0, 4294967295.0, 3e9, -3e9, 2.0 ** 63, -(2.0 ** 63),
           9.2e18, 1e20, -1e20, np.nan, np.inf, -np.inf, 1e-40, 1e-3]
_INTEGERS = [0, 1, -1, 2, 3, 7, 100, 127, 128, -128, 200, 255, 256, 1000, 32767, 32768, -32768, 40000, 65535,
             65536, 70000, 2 ** 31 - 1, 2 ** 31, -2 ** 31, 3000000000, 2 ** 32 - 1, 12345, -54321, 5, 0, 9, -9]


def edge_values(dtype, count=len(_INTEGERS)):
    """``count`` values of ``dtype``, integers wrapped to its width."""
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        values = np.array(_FLOATS, np.float64).astype(dtype)
    else:
        values = np.array(_INTEGERS, np.int64).astype(dtype)
    return np.resize(values, count)


def same_bits(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()
