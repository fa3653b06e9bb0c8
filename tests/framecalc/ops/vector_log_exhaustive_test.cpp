// The logarithms into F32 over every non-negative F32 bit pattern (zeros,
// subnormals, normals, infinity, NaNs), on each kernel path, against the
// standard library's double logarithm rounded to F32. The sampled sweeps of
// framecalc_simd_tests cannot show a rare result near an F32 midpoint that
// the guard misses; this can. It runs in the release build only (about a
// minute of CPU time in all).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "kx_test_support.h"
#include "ops/single_image.h"
#include "ops/vector_log_avx2.h"
#include "simd/kernel_path.h"
#include "simd/kernel_path_override.h"

namespace {

using kx::simd::KernelPath;

constexpr uint32_t kParts = 4;
constexpr uint32_t kChunk = 1u << 22;

float libraryResult(int32_t op, float x)
{
    if (!(x > 0.0f)) return 0.0f;
    const double v = x;
    return static_cast<float>(op == KX_PROCESS_LOG10 ? std::log10(v) : std::log(v));
}

class EveryPattern : public ::testing::TestWithParam<std::tuple<KernelPath, uint32_t>> {};

TEST_P(EveryPattern, MatchesTheLibraryRoundedToSingle)
{
    const auto [path, part] = GetParam();
    if (!kx::simd::kernelPathAvailable(path)) GTEST_SKIP() << "this CPU cannot run the path";
    ASSERT_TRUE(kx::simd::forceKernelPathForTesting(path));
    std::vector<float> src(kChunk), dst(kChunk);
    long mismatches = 0;
    const uint64_t first = uint64_t{part} * (0x80000000ull / kParts);
    const uint64_t last = first + 0x80000000ull / kParts;
    for (uint64_t base = first; base < last; base += kChunk) {
        for (uint32_t i = 0; i < kChunk; ++i) {
            const auto bits = static_cast<uint32_t>(base + i);
            std::memcpy(&src[i], &bits, 4);
        }
        for (int32_t op : {KX_PROCESS_LOG10, KX_PROCESS_LN}) {
            kx::runSingleImage(op, kxtest::recordOf(dst, KXD_F32), kxtest::recordOf(src, KXD_F32), 0.0, 0.0);
            for (uint32_t i = 0; i < kChunk; ++i) {
                const float expected = libraryResult(op, src[i]);
                if (std::memcmp(&expected, &dst[i], 4) == 0) continue;
                if (++mismatches <= 5)
                    ADD_FAILURE() << "op " << op << " of " << std::hexfloat << src[i] << " gave " << dst[i]
                                  << ", the library " << expected;
            }
        }
    }
    kx::simd::clearKernelPathOverride();
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, EveryPattern,
                         ::testing::Combine(::testing::Values(KernelPath::Baseline, KernelPath::Avx2),
                                            ::testing::Range(0u, kParts)),
                         [](const ::testing::TestParamInfo<EveryPattern::ParamType>& param_info) {
                             const char* path = std::get<0>(param_info.param) == KernelPath::Avx2 ? "Avx2" : "Baseline";
                             return std::string(path) + "_part" + std::to_string(std::get<1>(param_info.param));
                         });

#ifdef KX_X86
// How many lanes of the positive normal F32 values in [first, last) the
// float-float lanes leave to the double lanes: the speed rests on it being
// small, over all of them and near 1, where it is largest.
template <class Log>
KX_TARGET_AVX2 double unprovenFraction(float first, float last)
{
    const kx::vector_log::SingleTables tables = kx::vector_log::loadSingleTables();
    long count = 0;
    const uint32_t from = std::bit_cast<uint32_t>(first) & ~7u;
    const uint32_t to = std::bit_cast<uint32_t>(last);
    for (uint32_t bits = from; bits < to; bits += 8) {
        const __m256 x = _mm256_castsi256_ps(
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(bits)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        __m256 unproven;
        kx::vector_log::singleLogEight<Log>(x, tables, unproven);
        count += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(unproven)));
    }
    return static_cast<double>(count) / static_cast<double>(to - from);
}

TEST(FloatFloatLogarithm, LeavesFewLanesToTheDoubleLanes)
{
    if (!kx::simd::kernelPathAvailable(KernelPath::Avx2)) GTEST_SKIP() << "this CPU cannot run AVX2";
    const float smallest = std::numeric_limits<float>::min(), largest = std::numeric_limits<float>::max();
    const double ln = unprovenFraction<kx::LnKind>(smallest, largest);
    const double log10 = unprovenFraction<kx::Log10Kind>(smallest, largest);
    const double lnNearOne = unprovenFraction<kx::LnKind>(0.9f, 1.1f);
    const double log10NearOne = unprovenFraction<kx::Log10Kind>(0.9f, 1.1f);
    std::printf("unproven lanes over all positive normal F32 values: ln %.4f%%, log10 %.4f%%; "
                "over those in [0.9, 1.1]: ln %.4f%%, log10 %.4f%%\n",
                100 * ln, 100 * log10, 100 * lnNearOne, 100 * log10NearOne);
    EXPECT_LT(ln, 0.002);
    EXPECT_LT(log10, 0.002);
    EXPECT_LT(lnNearOne, 0.005);
    EXPECT_LT(log10NearOne, 0.005);
}
#endif

}  // namespace
