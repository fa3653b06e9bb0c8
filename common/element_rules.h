// Element size and element count: the two size rules every operation shares.
#pragma once

#include <cstdint>

#include "kx_common.h"

namespace kx {

// Bytes per element for any type code; never fails. Codes 9, 10 and 14 are
// known only here: no operation accepts them.
constexpr uint32_t elementSize(uint32_t type) noexcept
{
    switch (type) {
    case KXD_I8:
    case KXD_U8: return 1;
    case KXD_I32:
    case KXD_F32:
    case KXD_U32:
    case 9:
    case 10: return 4;
    case KXD_F64: return 8;
    case KXD_RGB24:
    case KXD_C24: return 3;
    case 14: return 12;
    default: return 2;
    }
}

// xSize * ySize as a 32-bit product read as signed: a product from 2^31 up
// reads as negative and so counts as no elements.
constexpr int32_t elementCount(const KxdDataStruct& rec) noexcept
{
    return static_cast<int32_t>(rec.xSize * rec.ySize);  // u32 product wraps by definition
}

// The eight numeric element types, codes 1 to 8.
constexpr bool isNumericType(uint32_t type) noexcept { return type >= KXD_I8 && type <= KXD_U32; }

}  // namespace kx
