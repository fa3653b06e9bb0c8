// Specialised single-image loops for the combinations that carry frames,
// compiled for the baseline and the AVX2 path: conversions, arithmetic with
// a constant into floating types, and the logarithms of single-precision
// values into F32. Each gives exactly the plain loop's result; where it
// takes a shortcut, the kernel says why the shortcut is exact.
#pragma once

#include <cstdint>

#include "simd/kernel_path.h"

namespace kx {

// The loop of every single-image path; returns whether an element failed the
// operation's domain.
using SingleImageLoop = bool (*)(void* dst, const void* src, int32_t n, double a, double b);

// The specialised loop of this combination on this path, or null (always
// null on the scalar path): the plain loop then runs.
SingleImageLoop specialisedSingleImageLoop(int32_t op, double a, uint32_t srcType, uint32_t dstType,
                                           simd::KernelPath path) noexcept;

}  // namespace kx
