// Element-wise operations on one image: clamp, band test, constant
// arithmetic, logarithms, square root, reciprocal and conversion.
#pragma once

#include <cstdint>

#include "kx_common.h"

namespace kx {

// Operation codes of the single-image family.
enum SingleImageOp : int32_t {
    kOpClamp = 256,
    kOpBand = 500,
    kOpAddConstant = 501,
    kOpSubtractConstant = 502,
    kOpMultiplyConstant = 503,
    kOpDivideConstant = 504,
    kOpLog10 = 505,
    kOpLn = 506,
    kOpSqrt = 507,
    kOpReciprocal = 508,
    kOpConvert = 509,
};

constexpr bool isSingleImageOp(int32_t code) noexcept { return code == kOpClamp || (code >= 500 && code <= 509); }

// dst[k] = op(src[k], a, b) for every element; dst and src may be the same
// record. 8000, 8004, 8001 write nothing; 8003 after the last element when a
// logarithm or square root met a value not above 0.
KxeErrorCode runSingleImage(int32_t op, const KxdDataStruct& dst, const KxdDataStruct& src, double a, double b);

// Copies RGB24 pixels byte for byte (the operation code and constants play no part).
KxeErrorCode runColourCopy(const KxdDataStruct& dst, const KxdDataStruct& src);

}  // namespace kx
