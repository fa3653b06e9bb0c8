// Which compiled variant of the kernels runs: chosen once, at first use, by
// what the CPU offers.
#pragma once

#include <cstdint>

namespace kx::simd {

enum class KernelPath : uint8_t {
    Scalar,    // the plain element loops every other path must match bit for bit
    Baseline,  // the specialised kernels, compiled for the baseline ISA
    Avx2,      // the specialised kernels, compiled for AVX2
};

// The path for this process: AVX2 when the CPU and the operating system
// support it, otherwise Baseline. Detected once; cheap after that.
KernelPath activeKernelPath() noexcept;

// Whether a path can run on this CPU (Scalar and Baseline always can).
bool kernelPathAvailable(KernelPath path) noexcept;

}  // namespace kx::simd
