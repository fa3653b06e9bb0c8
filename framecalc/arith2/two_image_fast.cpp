#include "arith2/two_image_fast.h"

#include <array>
#include <type_traits>

#include "arith2/two_image_ops.h"
#include "element_rules.h"
#include "simd/path_tables.h"
#include "simd/widen_avx2.h"
#include "type_dispatch.h"
#include "value_rules.h"

#ifdef KX_X86
#include <immintrin.h>
#endif

namespace kx {
namespace {

using namespace two_image;
using Paths = simd::PathLoops<TwoImageLoop>;

// Integers of at most 16 bits: their sum, difference and product fit in an
// int32 exactly (at most 2^32 - 2^17 + 1 in magnitude... only for the
// product of two 16-bit values, which is below 2^32 but may exceed int32),
// so the product is left to double.
template <class T>
inline constexpr bool kNarrowInteger = std::is_integral_v<T> && sizeof(T) <= 2;

template <class Op, class A, class B>
inline constexpr bool kExactInInt32 = kNarrowInteger<A> && kNarrowInteger<B> &&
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
                    // The sum or difference of two 16-bit integers has at most
                    // 17 bits: exact in int32 and in F32, so converting it is
                    // the double result rounded once.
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
        // The same exact int32 sums and differences into F32, sixteen
        // elements per step: the compiler's own widening of both operands
        // takes more shuffles than the two zero- or sign-extending loads.
        KX_TARGET_AVX2 static bool runAvx2(void* dstData, const void* aData, const void* bData, int32_t n)
            requires(kExactInInt32<Op, A, B> && std::is_same_v<Dst, float>)
        {
            const A* a = static_cast<const A*>(aData);
            const B* b = static_cast<const B*>(bData);
            float* dst = static_cast<float*>(dstData);
            int32_t k = 0;
            for (; k + 16 <= n; k += 16) {
                const __m256i x0 = simd::widenEight(a + k), x1 = simd::widenEight(a + k + 8);
                const __m256i y0 = simd::widenEight(b + k), y1 = simd::widenEight(b + k + 8);
                const __m256i r0 = std::is_same_v<Op, Add> ? _mm256_add_epi32(x0, y0) : _mm256_sub_epi32(x0, y0);
                const __m256i r1 = std::is_same_v<Op, Add> ? _mm256_add_epi32(x1, y1) : _mm256_sub_epi32(x1, y1);
                _mm256_storeu_ps(dst + k, _mm256_cvtepi32_ps(r0));
                _mm256_storeu_ps(dst + k + 8, _mm256_cvtepi32_ps(r1));
            }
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
    static constexpr bool kExists =
        std::is_same_v<A, float> && std::is_same_v<B, float> && std::is_same_v<Dst, float>;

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
    // Eight quotients at a time; the compiler does not vectorise the select
    // around a division by itself.
    KX_TARGET_AVX2 static bool runAvx2(void* dstData, const void* aData, const void* bData, int32_t n)
    {
        const float* a = static_cast<const float*>(aData);
        const float* b = static_cast<const float*>(bData);
        float* dst = static_cast<float*>(dstData);
        const __m256 zero = _mm256_setzero_ps();
        const __m256 one = _mm256_set1_ps(1.0f);
        __m256 zeroLanes = zero;  // collected as a vector: no mask moves in the loop
        int32_t k = 0;
        for (; k + 8 <= n; k += 8) {
            const __m256 y = _mm256_loadu_ps(b + k);
            // Equal-to-zero OR unordered, as two classic predicates: valgrind
            // evaluates the combined _CMP_EQ_UQ wrongly for NaN lanes.
            const __m256 zeroOrNaN =
                _mm256_or_ps(_mm256_cmp_ps(y, zero, _CMP_EQ_OQ), _mm256_cmp_ps(y, y, _CMP_UNORD_Q));
            zeroLanes = _mm256_or_ps(zeroLanes, zeroOrNaN);
            const __m256 quotient = _mm256_div_ps(_mm256_loadu_ps(a + k), _mm256_blendv_ps(y, one, zeroOrNaN));
            _mm256_storeu_ps(dst + k, _mm256_andnot_ps(zeroOrNaN, quotient));
        }
        const bool tail = run(dst + k, a + k, b + k, n - k);
        return _mm256_movemask_ps(zeroLanes) != 0 || tail;
    }
#endif
};

// Rows over (operand 1 type, destination type) for one operand 0 type.
template <template <class, class, class> class Kernel, class A, bool Avx2>
struct MakeFast {
    template <class B, class Dst>
    static constexpr TwoImageLoop entry()
    {
        return Paths::entry<Kernel<ArithmeticValue<A>, ArithmeticValue<B>, Dst>, Avx2>();
    }
};

using PairLoops = std::array<std::array<TwoImageLoop, kNumericTypeCount>, kNumericTypeCount>;
using OperationLoops = std::array<PairLoops, kNumericTypeCount>;

template <template <class, class, class> class Kernel, bool Avx2>
struct MakeFastRows {
    template <class A>
    static constexpr PairLoops entry() { return pairTable<TwoImageLoop, MakeFast<Kernel, A, Avx2>>(); }
};

template <template <class, class, class> class Kernel>
constexpr std::array<OperationLoops, 2> kFast = {typeTable<PairLoops, MakeFastRows<Kernel, false>>(),
                                                  typeTable<PairLoops, MakeFastRows<Kernel, true>>()};

const OperationLoops* fastTableFor(int32_t process, int variant) noexcept
{
    switch (process) {
    case kAdd: return &kFast<FloatingResult<Add>::Kernel>[variant];
    case kSubtract: return &kFast<FloatingResult<Subtract>::Kernel>[variant];
    case kMultiply: return &kFast<FloatingResult<Multiply>::Kernel>[variant];
    case kDivide: return &kFast<SingleQuotient>[variant];
    default: return nullptr;
    }
}

}  // namespace

TwoImageLoop fastTwoImageLoop(int32_t process, uint32_t aType, uint32_t bType, uint32_t dstType,
                              simd::KernelPath path) noexcept
{
    if (path == simd::KernelPath::Scalar || !isNumericType(aType) || !isNumericType(bType) || !isNumericType(dstType))
        return nullptr;
    const OperationLoops* table = fastTableFor(process, simd::variantIndex(path));
    return table == nullptr ? nullptr : (*table)[aType - 1][bType - 1][dstType - 1];
}

}  // namespace kx
