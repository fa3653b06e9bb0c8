// Kernel tables per path. A kernel is a class with a static, always-inline
// run(...), a constexpr kExists and, where intrinsics do better than the
// compiler, a runAvx2(...) with the same result; PathLoops builds its
// baseline wrapper (run) and AVX2 wrapper (runAvx2 where it exists, else
// run), and the tables hold null where a kernel does not exist (the plain
// loop then runs).
#pragma once

#include <array>

#include "simd/isa.h"
#include "simd/kernel_path.h"

namespace kx::simd {

template <class Fn>
struct PathLoops;

template <class R, class... Args>
struct PathLoops<R (*)(Args...)> {
    template <class Kernel>
    static R baseline(Args... args)
    {
        return Kernel::run(args...);
    }

    template <class Kernel>
    KX_TARGET_AVX2 static R avx2(Args... args)
    {
        if constexpr (requires { Kernel::runAvx2(args...); })
            return Kernel::runAvx2(args...);
        else
            return Kernel::run(args...);
    }

    using Fn = R (*)(Args...);

    template <class Kernel, bool Avx2Variant>
    static constexpr Fn entry()
    {
        if constexpr (!Kernel::kExists)
            return nullptr;
        else if constexpr (Avx2Variant)
            return &avx2<Kernel>;
        else
            return &baseline<Kernel>;
    }
};

// Index 0: baseline, 1: AVX2; the scalar path uses no specialised kernel.
constexpr int variantIndex(KernelPath path) noexcept { return path == KernelPath::Avx2 ? 1 : 0; }

}  // namespace kx::simd
