// Element-wise add, subtract, divide and multiply of two records into a third.
#pragma once

#include <cstdint>

#include "kx_common.h"

namespace kx {

// KX_PROCESS_ADD, _SUBTRACT, _DIVIDE and _MULTIPLY: dst[k] = a[k] op b[k]
// over any three of the eight numeric types. The destination type decides
// the arithmetic: double, rounded once, for F32/F64; otherwise both operands
// converted to the destination type and the result wrapped in its width.
// The destination may be an operand's own record. 8000 (null data, no
// elements), 8004 (counts differ), 8001 (type) write nothing; 8003 after the
// last element when a divide met a zero divisor (those elements become 0).
// 8005 for any other process code.
KxeErrorCode runTwoImage(int32_t process, const KxdDataStruct& dst, const KxdDataStruct& a, const KxdDataStruct& b);

}  // namespace kx
