// Internal seam for the tests: run every later call on a given path, so each
// path can be compared with the scalar loops on the same machine. Not part
// of the layer's interface and not exported.
#pragma once

#include "simd/kernel_path.h"

namespace kx::simd {

// Returns false (and changes nothing) for a path this CPU cannot run.
bool forceKernelPathForTesting(KernelPath path) noexcept;
void clearKernelPathOverride() noexcept;

}  // namespace kx::simd
