/*
 * Resolves the kernel path from two sources: a forced value held in an atomic byte, which wins
 * while it is set, and a CPU probe cached in a function-local static. The probe runs at the first
 * call that needs its answer, so forcing Scalar or Baseline does not trigger it, while forcing
 * Avx2 does.
 */
#include "simd/kernel_path.h"

#include <atomic>

#include "simd/isa.h"
#include "simd/kernel_path_override.h"

#if defined(_MSC_VER) && defined(KX_X86)
#include <immintrin.h>
#include <intrin.h>
#endif

namespace kx::simd {
namespace {

// AVX2 (with FMA) needs the instructions and an operating system that saves
// the YMM registers (XCR0 bits 1 and 2).
bool cpuRunsAvx2() noexcept
{
#if defined(_MSC_VER) && defined(KX_X86)
    int regs[4];
    __cpuid(regs, 0);
    if (regs[0] < 7) return false;
    __cpuid(regs, 1);
    // Order matters: _xgetbv faults unless the OSXSAVE bit (27) is set, so the short circuit must
    // test that bit first.
    const bool osSavesYmm = (regs[2] & (1 << 27)) != 0 && (regs[2] & (1 << 28)) != 0 && (_xgetbv(0) & 6) == 6;
    const bool fma = (regs[2] & (1 << 12)) != 0;
    if (!osSavesYmm || !fma) return false;
    __cpuidex(regs, 7, 0);
    return (regs[1] & (1 << 5)) != 0;
#elif KX_HAVE_AVX2_TARGET
    // libgcc's and compiler-rt's check includes the XCR0 test, on Linux and MinGW alike.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

KernelPath detectedPath() noexcept
{
    static const KernelPath detected = cpuRunsAvx2() ? KernelPath::Avx2 : KernelPath::Baseline;
    return detected;
}

// Lies outside the enumerators 0 to 2; zero could not mark "no override" because it is Scalar.
constexpr uint8_t kNoOverride = 0xFF;
std::atomic<uint8_t> gOverride{kNoOverride};

}  // namespace

KernelPath activeKernelPath() noexcept
{
    // Relaxed order is enough, as no other data is published through this byte.
    const uint8_t forced = gOverride.load(std::memory_order_relaxed);
    return forced == kNoOverride ? detectedPath() : static_cast<KernelPath>(forced);
}

bool kernelPathAvailable(KernelPath path) noexcept
{
    return path != KernelPath::Avx2 || detectedPath() == KernelPath::Avx2;
}

bool forceKernelPathForTesting(KernelPath path) noexcept
{
    if (!kernelPathAvailable(path)) return false;
    gOverride.store(static_cast<uint8_t>(path), std::memory_order_relaxed);
    return true;
}

void clearKernelPathOverride() noexcept { gOverride.store(kNoOverride, std::memory_order_relaxed); }

}  // namespace kx::simd
