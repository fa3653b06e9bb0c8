#include "ops/single_image_fast.h"

#include <array>
#include <cstring>
#include <type_traits>

#include "element_rules.h"
#include "ops/single_image.h"
#include "ops/vector_log.h"
#include "ops/vector_log_avx2.h"
#include "simd/path_tables.h"
#include "type_dispatch.h"
#include "value_rules.h"

#ifdef KX_X86
#include <immintrin.h>
#endif

namespace kx {
namespace {

using Paths = simd::PathLoops<SingleImageLoop>;

template <class T>
inline constexpr bool kIsFloat = std::is_floating_point_v<T>;

// 509 without a floating source into an integer: those need the range rule
// of truncation, which the plain loop has.
template <class Src, class Dst>
struct Convert {
    static constexpr bool kExists = !(kIsFloat<Src> && !kIsFloat<Dst>);

    KX_KERNEL_BODY static bool run(void* dstData, const void* srcData, int32_t n, double, double)
    {
        if constexpr (!kIsFloat<Src> && !kIsFloat<Dst> && sizeof(Src) == sizeof(Dst)) {
            // Equal widths: the low bits are all the bits.
            std::memmove(dstData, srcData, static_cast<std::size_t>(n) * sizeof(Dst));
        } else {
            const Src* src = static_cast<const Src*>(srcData);
            Dst* dst = static_cast<Dst*>(dstData);
            for (int32_t k = 0; k < n; ++k) {
                if constexpr (!kIsFloat<Dst>)
                    dst[k] = lowBits<Dst>(int64_t{readArithmetic(src[k])});  // an integer truncates to itself
                else
                    // Integers of up to 32 bits and F32 values are exact in
                    // double, so converting directly rounds the same value once.
                    dst[k] = static_cast<Dst>(readArithmetic(src[k]));
            }
        }
        return false;
    }

#ifdef KX_X86
    // The two conversions that carry camera frames, written out: 16-bit
    // integers to their low bytes (masked to 0..255, so the saturating pack
    // keeps them), and unsigned 16-bit integers to F32 (exact in int32 and
    // in F32). Two loads and one store of 32 bytes per step.
    KX_TARGET_AVX2 static bool runAvx2(void* dstData, const void* srcData, int32_t n, double a, double b)
        requires((std::is_integral_v<Src> && sizeof(Src) == 2 && std::is_integral_v<Dst> && sizeof(Dst) == 1) ||
                 (std::is_same_v<Src, uint16_t> && std::is_same_v<Dst, float>))
    {
        const auto* src = static_cast<const unsigned char*>(srcData);
        auto* dst = static_cast<unsigned char*>(dstData);
        int32_t k = 0;
        if constexpr (sizeof(Dst) == 1) {
            const __m256i low = _mm256_set1_epi16(0xFF);
            for (; k + 32 <= n; k += 32) {
                const __m256i v0 = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * k)), low);
                const __m256i v1 =
                    _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * k + 32)), low);
                // The pack interleaves 128-bit halves; the permute restores the order.
                const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), 0xD8);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), packed);
            }
        } else {
            for (; k + 16 <= n; k += 16) {
                const __m256i v0 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k)));
                const __m256i v1 =
                    _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k + 16)));
                _mm256_storeu_ps(reinterpret_cast<float*>(dst + 4 * k), _mm256_cvtepi32_ps(v0));
                _mm256_storeu_ps(reinterpret_cast<float*>(dst + 4 * k + 32), _mm256_cvtepi32_ps(v1));
            }
        }
        return run(dst + k * sizeof(Dst), src + k * sizeof(Src), n - k, a, b);
    }
#endif
};

// 501 to 504 into F32 and F64: the plain loop's double arithmetic, written
// so that it vectorises. 504 by 0 or NaN never gets here (the plain loop's
// Zero handles it).
#ifdef KX_X86
// The vector forms of the constant operations, the same IEEE operation as
// single_image::*Constant::apply.
struct AddAvx2 : single_image::AddConstant {
    KX_TARGET_AVX2 static __m256d applyAvx2(__m256d v, __m256d a) { return _mm256_add_pd(v, a); }
};
struct SubtractAvx2 : single_image::SubtractConstant {
    KX_TARGET_AVX2 static __m256d applyAvx2(__m256d v, __m256d a) { return _mm256_sub_pd(v, a); }
};
struct MultiplyAvx2 : single_image::MultiplyConstant {
    KX_TARGET_AVX2 static __m256d applyAvx2(__m256d v, __m256d a) { return _mm256_mul_pd(v, a); }
};
struct DivideAvx2 : single_image::DivideConstant {
    KX_TARGET_AVX2 static __m256d applyAvx2(__m256d v, __m256d a) { return _mm256_div_pd(v, a); }
};
#else
using AddAvx2 = single_image::AddConstant;
using SubtractAvx2 = single_image::SubtractConstant;
using MultiplyAvx2 = single_image::MultiplyConstant;
using DivideAvx2 = single_image::DivideConstant;
#endif

template <class Op>
struct ConstantArithmetic {
    template <class Src, class Dst>
    struct Kernel {
        static constexpr bool kExists = kIsFloat<Dst>;

        KX_KERNEL_BODY static bool run(void* dstData, const void* srcData, int32_t n, double a, double b)
        {
            const Src* src = static_cast<const Src*>(srcData);
            Dst* dst = static_cast<Dst*>(dstData);
            bool unused = false;
            for (int32_t k = 0; k < n; ++k)
                dst[k] = static_cast<Dst>(Op::apply(static_cast<double>(readArithmetic(src[k])), a, b, unused));
            return false;
        }

#ifdef KX_X86
        // F32 -> F32: the same double operation, eight elements at a time
        // (the compiler's own vectorisation of the widening is slower).
        KX_TARGET_AVX2 static bool runAvx2(void* dstData, const void* srcData, int32_t n, double a, double b)
            requires(std::is_same_v<Src, float> && std::is_same_v<Dst, float>)
        {
            const float* src = static_cast<const float*>(srcData);
            float* dst = static_cast<float*>(dstData);
            const __m256d constant = _mm256_set1_pd(a);
            int32_t k = 0;
            // Four elements per conversion, loaded and stored as halves: no
            // lane crossing besides the conversions themselves.
            for (; k + 16 <= n; k += 16) {
                const __m128 r0 = _mm256_cvtpd_ps(Op::applyAvx2(_mm256_cvtps_pd(_mm_loadu_ps(src + k)), constant));
                const __m128 r1 = _mm256_cvtpd_ps(Op::applyAvx2(_mm256_cvtps_pd(_mm_loadu_ps(src + k + 4)), constant));
                const __m128 r2 = _mm256_cvtpd_ps(Op::applyAvx2(_mm256_cvtps_pd(_mm_loadu_ps(src + k + 8)), constant));
                const __m128 r3 = _mm256_cvtpd_ps(Op::applyAvx2(_mm256_cvtps_pd(_mm_loadu_ps(src + k + 12)), constant));
                _mm_storeu_ps(dst + k, r0);
                _mm_storeu_ps(dst + k + 4, r1);
                _mm_storeu_ps(dst + k + 8, r2);
                _mm_storeu_ps(dst + k + 12, r3);
            }
            return run(dst + k, src + k, n - k, a, b);
        }
#endif
    };
};

// 503 from F32 into F32 by a constant that is itself a single-precision
// value: the double product of two F32 values is exact (24 + 24 bits, and
// no overflow or underflow in double), so rounding it once to F32 is exactly
// the single-precision product.
template <class Src, class Dst>
struct MultiplyBySingle {
    static constexpr bool kExists = std::is_same_v<Src, float> && std::is_same_v<Dst, float>;

    KX_KERNEL_BODY static bool run(void* dstData, const void* srcData, int32_t n, double a, double)
    {
        const float* src = static_cast<const float*>(srcData);
        float* dst = static_cast<float*>(dstData);
        const float factor = static_cast<float>(a);
        for (int32_t k = 0; k < n; ++k) dst[k] = src[k] * factor;
        return false;
    }
};

// 505 and 506 into F32 from types whose every value is an F32 value.
template <class Log>
struct SingleLogarithm {
    template <class Src, class Dst>
    struct Kernel {
        static constexpr bool kExists = std::is_same_v<Dst, float> && kLogExactSource<Src>;

        KX_KERNEL_BODY static bool run(void* dstData, const void* srcData, int32_t n, double, double)
        {
            return logarithmIntoSingle<Log>(static_cast<float*>(dstData), static_cast<const Src*>(srcData), n);
        }
#ifdef KX_X86
        KX_TARGET_AVX2 static bool runAvx2(void* dstData, const void* srcData, int32_t n, double, double)
        {
            return vector_log::logarithmIntoSingleAvx2<Log>(static_cast<float*>(dstData),
                                                            static_cast<const Src*>(srcData), n);
        }
#endif
    };
};

template <template <class, class> class Kernel, bool Avx2>
struct MakeFast {
    template <class Src, class Dst>
    static constexpr SingleImageLoop entry() { return Paths::entry<Kernel<Src, Dst>, Avx2>(); }
};

using PairLoops = std::array<std::array<SingleImageLoop, kNumericTypeCount>, kNumericTypeCount>;

template <template <class, class> class Kernel>
constexpr std::array<PairLoops, 2> kFast = {pairTable<SingleImageLoop, MakeFast<Kernel, false>>(),
                                             pairTable<SingleImageLoop, MakeFast<Kernel, true>>()};

bool isSingleValue(double a) noexcept { return static_cast<double>(static_cast<float>(a)) == a; }

const PairLoops* fastTableFor(int32_t op, double a, uint32_t srcType, uint32_t dstType, int variant) noexcept
{
    // A NaN constant meeting a NaN element: which of the two NaNs comes out
    // depends on the operand order the compiler picked for each loop, so
    // those calls stay with the plain loop.
    if (a != a && op != KX_PROCESS_CONVERT && op != KX_PROCESS_LOG10 && op != KX_PROCESS_LN) return nullptr;
    switch (op) {
    case KX_PROCESS_CONVERT: return &kFast<Convert>[variant];
    case KX_PROCESS_ADD_CONSTANT: return &kFast<ConstantArithmetic<AddAvx2>::Kernel>[variant];
    case KX_PROCESS_SUBTRACT_CONSTANT: return &kFast<ConstantArithmetic<SubtractAvx2>::Kernel>[variant];
    case KX_PROCESS_MULTIPLY_CONSTANT:
        if (srcType == KXD_F32 && dstType == KXD_F32 && isSingleValue(a)) return &kFast<MultiplyBySingle>[variant];
        return &kFast<ConstantArithmetic<MultiplyAvx2>::Kernel>[variant];
    case KX_PROCESS_DIVIDE_CONSTANT:
        if (a == 0.0) return nullptr;
        return &kFast<ConstantArithmetic<DivideAvx2>::Kernel>[variant];
    case KX_PROCESS_LOG10: return &kFast<SingleLogarithm<Log10Kind>::Kernel>[variant];
    case KX_PROCESS_LN: return &kFast<SingleLogarithm<LnKind>::Kernel>[variant];
    default: return nullptr;
    }
}

}  // namespace

SingleImageLoop fastSingleImageLoop(int32_t op, double a, uint32_t srcType, uint32_t dstType,
                                    simd::KernelPath path) noexcept
{
    if (path == simd::KernelPath::Scalar || !isNumericType(srcType) || !isNumericType(dstType)) return nullptr;
    const PairLoops* table = fastTableFor(op, a, srcType, dstType, simd::variantIndex(path));
    return table == nullptr ? nullptr : (*table)[srcType - 1][dstType - 1];
}

}  // namespace kx
