// Element-wise operations on one image: clamp, band test, constant
// arithmetic, logarithms, square root, reciprocal and conversion.
#pragma once

#include <cstdint>

#include "framecalc.h"

namespace kx {

// The single-image family: KX_PROCESS_CLAMP and KX_PROCESS_BAND to KX_PROCESS_CONVERT.
constexpr bool isSingleImageOp(int32_t code) noexcept
{
    return code == KX_PROCESS_CLAMP || (code >= KX_PROCESS_BAND && code <= KX_PROCESS_CONVERT);
}

// dst[k] = op(src[k], a, b) for every element, op one of the family's
// process codes; dst and src may be the same record. 8000, 8004, 8001 write
// nothing; 8003 after the last element when a logarithm or square root met a
// value not above 0.
KxeErrorCode runSingleImage(int32_t op, const KxdDataStruct& dst, const KxdDataStruct& src, double a, double b);

// Copies RGB24 pixels byte for byte (the operation code and constants play no part).
KxeErrorCode runColourCopy(const KxdDataStruct& dst, const KxdDataStruct& src);

}  // namespace kx
