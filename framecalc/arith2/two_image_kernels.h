// Specialised two-image loops for floating destinations, compiled for the
// baseline and the AVX2 path: add, subtract and multiply in double written
// so that they vectorise, exact integer shortcuts for narrow integer
// operands, and the single-precision quotient of two F32 operands. Each
// gives exactly the plain loop's result.
#pragma once

#include <cstdint>

#include "simd/kernel_path.h"

namespace kx {

// The loop of every two-image path; returns whether a divide met a zero divisor.
using TwoImageLoop = bool (*)(void* dst, const void* a, const void* b, int32_t n);

// The specialised loop of this combination on this path, or null (always
// null on the scalar path): the plain loop then runs.
TwoImageLoop specialisedTwoImageLoop(int32_t process, uint32_t aType, uint32_t bType, uint32_t dstType,
                                     simd::KernelPath path) noexcept;

}  // namespace kx
