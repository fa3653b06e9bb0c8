#include "ops/single_image_kernels.h"

#include <array>
#include <cstring>
#include <limits>
#include <type_traits>

#include "element_rules.h"
#include "framecalc.h"
#include "ops/double_log_avx2.h"
#include "ops/single_image_avx2.h"
#include "ops/vector_log.h"
#include "ops/vector_log_avx2.h"
#include "simd/path_tables.h"
#include "type_dispatch.h"
#include "value_rules.h"

namespace kx {
namespace {

using Paths = simd::PathLoops<SingleImageLoop>;
using single_image::AddConstantAvx2;
using single_image::DivideConstantAvx2;
using single_image::MultiplyConstantAvx2;
using single_image::SubtractConstantAvx2;

template <class T>
inline constexpr bool kIsFloat = std::is_floating_point_v<T>;

// KX_PROCESS_CONVERT without a floating source into an integer, element by
// element without the detour through double: those need the range rule of
// truncation, which the plain loop has.
template <class Src, class Dst>
struct DirectConversion {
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
    KX_TARGET_AVX2 static bool runAvx2(void* dstData, const void* srcData, int32_t n, double a,
                                       double b) requires(single_image::kFrameConversion<Src, Dst>)
    {
        const int32_t k = single_image::convertFramesAvx2<Src, Dst>(dstData, srcData, n);
        return run(static_cast<Dst*>(dstData) + k, static_cast<const Src*>(srcData) + k, n - k, a, b);
    }
#endif
};

// KX_PROCESS_ADD_CONSTANT to KX_PROCESS_DIVIDE_CONSTANT into F32 and F64: the
// plain loop's double arithmetic, written so that it vectorises. Division by
// 0 or NaN never gets here (the plain loop's Zero handles it). Op is one of
// the single_image::*ConstantAvx2 forms.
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
        KX_TARGET_AVX2 static bool runAvx2(void* dstData, const void* srcData, int32_t n, double a,
                                           double b) requires(std::is_same_v<Src, float>&& std::is_same_v<Dst, float>)
        {
            const float* src = static_cast<const float*>(srcData);
            float* dst = static_cast<float*>(dstData);
            const int32_t k = single_image::constantIntoSingleAvx2<Op>(dst, src, n, a);
            return run(dst + k, src + k, n - k, a, b);
        }
#endif
    };
};

// KX_PROCESS_MULTIPLY_CONSTANT from F32 into F32 by a constant that is itself a single-precision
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

// The logarithms into F32 from types whose every value is an F32 value.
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

// The logarithms into F64 from every source: the layer's own logarithm,
// four lanes at a time on AVX2 where all four are positive, normal and
// finite, and the plain loop's function for the rest, which gives the same
// bits (double_log_avx2.h).
template <bool Decimal>
struct DoubleLogarithm {
    using Op = std::conditional_t<Decimal, single_image::Log10, single_image::Ln>;

    template <class Src, class Dst>
    struct Kernel {
        static constexpr bool kExists = std::is_same_v<Dst, double>;

        KX_KERNEL_BODY static bool run(void* dstData, const void* srcData, int32_t n, double, double)
        {
            const Src* src = static_cast<const Src*>(srcData);
            double* dst = static_cast<double*>(dstData);
            bool failed = false;
            for (int32_t k = 0; k < n; ++k)
                dst[k] = Op::apply(static_cast<double>(readArithmetic(src[k])), 0.0, 0.0, failed);
            return failed;
        }
#ifdef KX_X86
        KX_TARGET_AVX2 static bool runAvx2(void* dstData, const void* srcData, int32_t n, double a, double b)
        {
            const Src* src = static_cast<const Src*>(srcData);
            double* dst = static_cast<double*>(dstData);
            bool failed = false;
            int32_t k = 0;
            for (; k + 4 <= n; k += 4) {
                alignas(32) double v[4];
                for (int i = 0; i < 4; ++i) v[i] = static_cast<double>(readArithmetic(src[k + i]));
                const __m256d x = _mm256_load_pd(v);
                // Positive, normal and finite: the ordered comparisons fail for NaN.
                const __m256d ordinary =
                    _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(0x1p-1022), _CMP_GE_OQ),
                                  _mm256_cmp_pd(x, _mm256_set1_pd(std::numeric_limits<double>::max()), _CMP_LE_OQ));
                if (_mm256_movemask_pd(ordinary) == 0xF) {
                    _mm256_storeu_pd(dst + k, double_log::logOfFour<Decimal>(x));  // dst may be src: read first
                } else {
                    for (int i = 0; i < 4; ++i) dst[k + i] = Op::apply(v[i], 0.0, 0.0, failed);
                }
            }
            return run(dst + k, src + k, n - k, a, b) || failed;
        }
#endif
    };
};

template <template <class, class> class Kernel, bool Avx2>
struct MakeKernelLoop {
    template <class Src, class Dst>
    static constexpr SingleImageLoop entry()
    {
        return Paths::entry<Kernel<Src, Dst>, Avx2>();
    }
};

// Index 0: baseline, 1: AVX2 (simd::variantIndex).
template <template <class, class> class Kernel>
constexpr std::array<PairTable<SingleImageLoop>, 2> kKernels = {
    pairTable<SingleImageLoop, MakeKernelLoop<Kernel, false>>(),
    pairTable<SingleImageLoop, MakeKernelLoop<Kernel, true>>(),
};

bool isSingleValue(double a) noexcept { return static_cast<double>(static_cast<float>(a)) == a; }

const PairTable<SingleImageLoop>* kernelsFor(int32_t op, double a, uint32_t srcType, uint32_t dstType,
                                             int variant) noexcept
{
    // A NaN constant meeting a NaN element: which of the two NaNs comes out
    // depends on the operand order the compiler picked for each loop, so
    // those calls stay with the plain loop.
    if (a != a && op != KX_PROCESS_CONVERT && op != KX_PROCESS_LOG10 && op != KX_PROCESS_LN) return nullptr;
    switch (op) {
    case KX_PROCESS_CONVERT: return &kKernels<DirectConversion>[variant];
    case KX_PROCESS_ADD_CONSTANT: return &kKernels<ConstantArithmetic<AddConstantAvx2>::Kernel>[variant];
    case KX_PROCESS_SUBTRACT_CONSTANT: return &kKernels<ConstantArithmetic<SubtractConstantAvx2>::Kernel>[variant];
    case KX_PROCESS_MULTIPLY_CONSTANT:
        if (srcType == KXD_F32 && dstType == KXD_F32 && isSingleValue(a)) return &kKernels<MultiplyBySingle>[variant];
        return &kKernels<ConstantArithmetic<MultiplyConstantAvx2>::Kernel>[variant];
    case KX_PROCESS_DIVIDE_CONSTANT:
        if (a == 0.0) return nullptr;
        return &kKernels<ConstantArithmetic<DivideConstantAvx2>::Kernel>[variant];
    case KX_PROCESS_LOG10:
        if (dstType == KXD_F64) return &kKernels<DoubleLogarithm<true>::Kernel>[variant];
        return &kKernels<SingleLogarithm<Log10Kind>::Kernel>[variant];
    case KX_PROCESS_LN:
        if (dstType == KXD_F64) return &kKernels<DoubleLogarithm<false>::Kernel>[variant];
        return &kKernels<SingleLogarithm<LnKind>::Kernel>[variant];
    default: return nullptr;
    }
}

}  // namespace

SingleImageLoop specialisedSingleImageLoop(int32_t op, double a, uint32_t srcType, uint32_t dstType,
                                           simd::KernelPath path) noexcept
{
    if (path == simd::KernelPath::Scalar || !isNumericType(srcType) || !isNumericType(dstType)) return nullptr;
    const PairTable<SingleImageLoop>* table = kernelsFor(op, a, srcType, dstType, simd::variantIndex(path));
    return table == nullptr ? nullptr : (*table)[srcType - 1][dstType - 1];
}

}  // namespace kx
