// Element-wise add, subtract, divide and multiply of two records into a third.
#pragma once

#include <cstdint>

#include "kx_common.h"

namespace kx {

// Process codes 1 (add), 2 (subtract), 3 (divide), 4 (multiply):
// dst[k] = a[k] op b[k]. The destination may be an operand's own record.
KxeErrorCode runTwoImage(int32_t process, const KxdDataStruct& dst, const KxdDataStruct& a, const KxdDataStruct& b);

}  // namespace kx
