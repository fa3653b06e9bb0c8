// The statistics that normalise a flat field into a gain map.
#pragma once

#include "kx_common.h"

namespace kx {

// Mean of the first xSize * ySize elements, summed in double in order.
// 5020 for a non-numeric type (the result is then 0.0 divided by the count).
KxeErrorCode meanStatistic(const KxdDataStruct& rec, double* result);

// Largest element, starting from the lowest value of the type; a NaN element
// of a floating record replaces the maximum and is replaced by the next one.
// 5020 for a non-numeric type, result untouched.
KxeErrorCode maximumStatistic(const KxdDataStruct& rec, double* result);

}  // namespace kx
