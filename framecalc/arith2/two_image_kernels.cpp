#include "arith2/two_image_kernels.h"

#include <array>
#include <type_traits>

#include "arith2/two_image_avx2.h"
#include "arith2/two_image_ops.h"
#include "element_rules.h"
#include "framecalc.h"
#include "simd/path_tables.h"
#include "type_dispatch.h"
#include "value_rules.h"

namespace kx {
namespace {

using namespace two_image;
using Paths = simd::PathLoops<TwoImageLoop>;

// Integers of at most 16 bits: their sum or difference has at most 17 bits,
// exact in int32 and in F32. Their product may not fit in int32 (65535 *
// 65535 is above 2^31), so products stay with double.
template <class T>
inline constexpr bool kNarrowInteger = std::is_integral_v<T> && sizeof(T) <= 2;

template <class Op, class A, class B>
inline constexpr bool kExactInInt32 = kNarrowInteger<A>&& kNarrowInteger<B> &&
                                      (std::is_same_v<Op, Add> || std::is_same_v<Op, Subtract>);

// Add, subtract and multiply into F32 and F64.
template <class Op>
struct FloatingResult {
    template <class A, class B, class Dst>
    struct Kernel {
        static constexpr bool kExists = std::is_floating_point_v<Dst> && !std::is_same_v<Op, Divide>;

        KX_KERNEL_BODY static bool run(void* dstData, const void* aData, const void* bData, int32_t n)
        {
            const A* a = static_cast<const A*>(aData);
            const B* b = static_cast<const B*>(bData);
            Dst* dst = static_cast<Dst*>(dstData);
            bool unused = false;
            for (int32_t k = 0; k < n; ++k) {
                if constexpr (kExactInInt32<Op, A, B>) {
                    // The exact int32 result converted once is the double
                    // result rounded once.
                    const int32_t x = a[k];
                    const int32_t y = b[k];
                    dst[k] = static_cast<Dst>(std::is_same_v<Op, Add> ? x + y : x - y);
                } else {
                    dst[k] = static_cast<Dst>(Op::real(static_cast<double>(a[k]), static_cast<double>(b[k]), unused));
                }
            }
            return false;
        }

#ifdef KX_X86
        KX_TARGET_AVX2 static bool runAvx2(void* dstData, const void* aData, const void* bData,
                                           int32_t n) requires(kExactInInt32<Op, A, B>&& std::is_same_v<Dst, float>)
        {
            const A* a = static_cast<const A*>(aData);
            const B* b = static_cast<const B*>(bData);
            float* dst = static_cast<float*>(dstData);
            const int32_t k = narrowSumsIntoSingleAvx2<std::is_same_v<Op, Add>>(dst, a, b, n);
            return run(dst + k, a + k, b + k, n - k);
        }
#endif
    };
};

// F32 / F32 into F32: the double quotient of two F32 values, rounded to F32,
// is the correctly rounded single-precision quotient (53 >= 2 * 24 + 2, so
// rounding twice cannot differ from rounding once, subnormal results and
// overflow included), which is what single-precision division gives. A zero
// or NaN divisor gives 0, as in the plain loop.
template <class A, class B, class Dst>
struct SingleQuotient {
    static constexpr bool kExists = std::is_same_v<A, float> && std::is_same_v<B, float> && std::is_same_v<Dst, float>;

    KX_KERNEL_BODY static bool run(void* dstData, const void* aData, const void* bData, int32_t n)
    {
        const float* a = static_cast<const float*>(aData);
        const float* b = static_cast<const float*>(bData);
        float* dst = static_cast<float*>(dstData);
        unsigned zeroDivisor = 0;
        for (int32_t k = 0; k < n; ++k) {
            const float y = b[k];
            const bool zero = !(y < 0.0f || y > 0.0f);  // +-0 and NaN
            zeroDivisor |= zero ? 1u : 0u;
            const float quotient = a[k] / (zero ? 1.0f : y);
            dst[k] = zero ? 0.0f : quotient;
        }
        return zeroDivisor != 0;
    }

#ifdef KX_X86
    KX_TARGET_AVX2 static bool runAvx2(void* dstData, const void* aData, const void* bData, int32_t n)
    {
        const float* a = static_cast<const float*>(aData);
        const float* b = static_cast<const float*>(bData);
        float* dst = static_cast<float*>(dstData);
        bool zeroDivisor = false;
        const int32_t k = singleQuotientsAvx2(dst, a, b, n, zeroDivisor);
        const bool tail = run(dst + k, a + k, b + k, n - k);
        return zeroDivisor || tail;
    }
#endif
};

// U32 operands are read as I32, so they share the I32 kernels.
template <template <class, class, class> class Kernel, bool Avx2>
struct MakeKernelLoop {
    template <class A, class B, class Dst>
    static constexpr TwoImageLoop entry()
    {
        return Paths::entry<Kernel<ArithmeticValue<A>, ArithmeticValue<B>, Dst>, Avx2>();
    }
};

// Index 0: baseline, 1: AVX2 (simd::variantIndex).
template <template <class, class, class> class Kernel>
constexpr std::array<TripleTable<TwoImageLoop>, 2> kKernels = {
    tripleTable<TwoImageLoop, MakeKernelLoop<Kernel, false>>(),
    tripleTable<TwoImageLoop, MakeKernelLoop<Kernel, true>>(),
};

const TripleTable<TwoImageLoop>* kernelsFor(int32_t process, int variant) noexcept
{
    switch (process) {
    case KX_PROCESS_ADD: return &kKernels<FloatingResult<Add>::Kernel>[variant];
    case KX_PROCESS_SUBTRACT: return &kKernels<FloatingResult<Subtract>::Kernel>[variant];
    case KX_PROCESS_MULTIPLY: return &kKernels<FloatingResult<Multiply>::Kernel>[variant];
    case KX_PROCESS_DIVIDE: return &kKernels<SingleQuotient>[variant];
    default: return nullptr;
    }
}

}  // namespace

TwoImageLoop specialisedTwoImageLoop(int32_t process, uint32_t aType, uint32_t bType, uint32_t dstType,
                                     simd::KernelPath path) noexcept
{
    if (path == simd::KernelPath::Scalar || !isNumericType(aType) || !isNumericType(bType) || !isNumericType(dstType))
        return nullptr;
    const TripleTable<TwoImageLoop>* table = kernelsFor(process, simd::variantIndex(path));
    return table == nullptr ? nullptr : (*table)[aType - 1][bType - 1][dstType - 1];
}

}  // namespace kx
