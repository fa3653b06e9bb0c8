// Every Bayer conversion on every kernel path this CPU runs, bit for bit
// against the scalar walk: every sample type over its whole range and over
// narrower ranges, transforms from the identity to gains whose products
// round close to integers, offsets far outside the samples, degenerate
// gains, every shift, every pattern code, at odd sizes that leave vector
// tails and rows narrower than a vector group. The double-lane transform is
// also held against ChannelTransform::apply next to every byte threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bayer/colour_transform.h"
#include "bayer/colour_transform_avx2.h"
#include "framecalc.h"
#include "kx_test_support.h"
#include "simd/isa.h"
#include "simd/kernel_path.h"
#include "simd/kernel_path_override.h"

namespace {

using kx::simd::KernelPath;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

class BayerPaths : public ::testing::TestWithParam<KernelPath> {
public:
    void SetUp() override
    {
        if (!kx::simd::kernelPathAvailable(GetParam())) GTEST_SKIP() << "this CPU cannot run the path";
    }
    void TearDown() override { kx::simd::clearKernelPathOverride(); }

    // fn() on the scalar path and on the path under test; both results
    // must be equal.
    template <class Fn>
    void expectSameAsScalar(Fn fn, const std::string& what)
    {
        ASSERT_TRUE(kx::simd::forceKernelPathForTesting(KernelPath::Scalar));
        const auto scalar = fn();
        ASSERT_TRUE(kx::simd::forceKernelPathForTesting(GetParam()));
        const auto onPath = fn();
        kx::simd::clearKernelPathOverride();
        ASSERT_TRUE(scalar == onPath) << what;
    }
};

struct Size {
    uint32_t w, h;
};

// Rows narrower than a group (2, 3, 9), tails of every length next to 8 and
// 16, the overlapping last group, and rows longer than the chunks in which
// 32-bit rows are converted (531).
const std::vector<Size> kSizes = {{2, 2},  {3, 3},  {9, 2},   {2, 7},  {10, 3},
                                  {17, 4}, {18, 5}, {35, 39}, {61, 6}, {531, 3}};

// Samples of T spread over [low, high], with both ends present.
template <class T>
std::vector<T> samplesIn(std::size_t n, int64_t low, int64_t high, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int64_t> pick(low, high);
    std::vector<T> v(n);
    for (std::size_t k = 0; k < n; ++k) v[k] = static_cast<T>(k % 13 == 0 ? high : k % 11 == 0 ? low : pick(rng));
    return v;
}

struct Range {
    int64_t low, high;
};

template <class T>
std::vector<Range> rangesOf()
{
    const int64_t lowest = std::numeric_limits<T>::min(), highest = std::numeric_limits<T>::max();
    std::vector<Range> ranges = {{lowest, highest}};
    // Narrower data as cameras deliver it: 12 bits, and for signed types a
    // small range around 0.
    if (sizeof(T) >= 2) ranges.push_back({std::is_signed_v<T> ? -2048 : 0, 4095});
    if (sizeof(T) == 4) ranges.push_back({std::is_signed_v<T> ? -(1 << 23) : 0, (1 << 24) - 1});
    return ranges;
}

struct Colours {
    const char* name;
    double red, green, blue;
    int32_t redOffset, greenOffset, blueOffset;
};

// 0.6 and 1.1 are just below and above 3/5 and 11/10, so their products
// with multiples of 5 or 10 round onto integers; 0.7371 and 1.5927 match no
// short integer formula over 16-bit values.
const std::vector<Colours> kColours = {
    {"identity", 1.0, 1.0, 1.0, 0, 0, 0},
    {"mixed", 0.7371, 1.1713, 1.5927, 16, 37, 5},
    {"decimal", 0.6, 1.1, 0.3, -3, 10, 0},
    {"negative offsets", 1.0, 0.9, 1.25, -1000, -70000, -5},
    {"far offsets", 1.0, 2.0, 1e-3, kMin32, kMax32, 65535},
    {"gain 0 and below", 0.0, -0.0, -2.5, 0, 0, 0},
    {"NaN, infinite, huge", kNaN, kInf, 1e300, 7, -7, 0},
    {"tiny", 1e-300, 5e-324, 3e-10, 0, -100, kMin32},
    // No two-step formula fits these at some shifts (red at 6 for U16,
    // green at 2 and blue at 3 for I16): the double lanes take the frame.
    {"no formula", 0.205, 0.009, 0.036, -30507, 0, 22743},
};

template <class T, auto Interpolate>
void expectTypedOnPath(BayerPaths& test, const std::vector<uint16_t>& shifts)
{
    for (const Range range : rangesOf<T>())
        for (const Size size : kSizes) {
            std::vector<T> samples =
                samplesIn<T>(std::size_t{size.w} * size.h, range.low, range.high, size.w * 7 + size.h);
            for (const Colours& c : kColours)
                for (const uint16_t shift : shifts)
                    for (uint16_t pattern = 0; pattern <= KX_BAYER_GRBG + 1; ++pattern) {
                        const std::string what =
                            std::to_string(sizeof(T)) + "-byte samples in [" + std::to_string(range.low) + ", " +
                            std::to_string(range.high) + "], " + std::to_string(size.w) + "x" + std::to_string(size.h) +
                            ", " + c.name + ", shift " + std::to_string(shift) + ", pattern " + std::to_string(pattern);
                        test.expectSameAsScalar(
                            [&] {
                                std::vector<uint8_t> pixels(3 * samples.size() + 16, 0xA5);
                                KxdDataStruct src = kxtest::recordOf(samples, KXD_F64, size.w, size.h);
                                KxdDataStruct dst{pixels.data(), 0, 0, KXD_RGB24, 1, 0, 0, 0, 0};
                                const KxeErrorCode code =
                                    Interpolate(&dst, &src, shift, c.red, c.green, c.blue, c.redOffset, c.greenOffset,
                                                c.blueOffset, 0, pattern);
                                return std::make_pair(code, pixels);
                            },
                            what);
                        if (::testing::Test::HasFatalFailure()) return;
                    }
        }
}

// A handful of shifts for every case, and every shift once.
const std::vector<uint16_t> kShifts = {0, 4, 8, 11, 15, 24, 31, 40};

std::vector<uint16_t> everyShift()
{
    std::vector<uint16_t> all;
    for (uint16_t s = 0; s < 32; ++s) all.push_back(s);
    return all;
}

TEST_P(BayerPaths, TypedInterpolationsMatchScalarOverTheGrid)
{
    expectTypedOnPath<uint8_t, &MathBayerInterpolateU8>(*this, kShifts);
    expectTypedOnPath<uint16_t, &MathBayerInterpolateU16>(*this, kShifts);
    expectTypedOnPath<int16_t, &MathBayerInterpolateI16>(*this, kShifts);
    expectTypedOnPath<uint32_t, &MathBayerInterpolateU32>(*this, kShifts);
    expectTypedOnPath<int32_t, &MathBayerInterpolateI32>(*this, kShifts);
}

TEST_P(BayerPaths, FixedPatternAndHalvingMatchScalarAtEveryShift)
{
    for (const Size size : kSizes) {
        const std::size_t n = std::size_t{size.w} * size.h;
        std::vector<uint16_t> wide = samplesIn<uint16_t>(n, 0, 65535, size.w + 3 * size.h);
        std::vector<uint8_t> narrow = samplesIn<uint8_t>(n, 0, 255, size.w + 5 * size.h);
        const std::string where = std::to_string(size.w) + "x" + std::to_string(size.h);
        expectSameAsScalar(
            [&] {
                std::vector<uint8_t> pixels(3 * n + 16, 0xA5);
                KxdDataStruct src = kxtest::recordOf(narrow, KXD_U8, size.w, size.h);
                KxdDataStruct dst{pixels.data(), 0, 0, KXD_RGB24, 1, 0, 0, 0, 0};
                return std::make_pair(MathBayerInterpolateU8xxx(&dst, &src), pixels);
            },
            "U8xxx " + where);
        for (const uint16_t shift : everyShift()) {
            const std::string what = where + ", shift " + std::to_string(shift);
            expectSameAsScalar(
                [&] {
                    std::vector<uint8_t> pixels(3 * n + 16, 0xA5);
                    KxdDataStruct src = kxtest::recordOf(wide, KXD_U16, size.w, size.h);
                    KxdDataStruct dst{pixels.data(), 0, 0, KXD_RGB24, 1, 0, 0, 0, 0};
                    return std::make_pair(MathBayerInterpolateU16Devevoze(&dst, &src, shift), pixels);
                },
                "U16Devevoze " + what);
            // Rows one sample apart from their width: the stride is read.
            if (size.h > 1)
                expectSameAsScalar(
                    [&] {
                        std::vector<uint8_t> pixels(3 * n + 16, 0xA5);
                        const KxeErrorCode code = MathBayerInterpolate(reinterpret_cast<RGBTRIPLE*>(pixels.data()),
                                                                       size.w - 1 < 2 ? 2 : size.w - 1, size.h,
                                                                       wide.data(), size.w, 0, shift);
                        return std::make_pair(code, pixels);
                    },
                    "MathBayerInterpolate " + what);
            // Halving into every destination height the source allows, the
            // last row written or left as it was.
            for (uint32_t h = 1; 2 * h <= size.h + 2; ++h)
                expectSameAsScalar(
                    [&] {
                        std::vector<uint8_t> pixels(3 * n + 16, 0xA5);
                        KxdDataStruct src = kxtest::recordOf(wide, KXD_U16, size.w, size.h);
                        KxdDataStruct dst{pixels.data(), size.w / 2, h, KXD_RGB24, 1, 0, 0, 0, 0};
                        return std::make_pair(MathBayerSimple(&dst, &src, shift), pixels);
                    },
                    "MathBayerSimple " + what + ", height " + std::to_string(h));
        }
    }
}

TEST_P(BayerPaths, TypedInterpolationsMatchScalarAtEveryShift)
{
    expectTypedOnPath<uint16_t, &MathBayerInterpolateU16>(*this, everyShift());
    expectTypedOnPath<int16_t, &MathBayerInterpolateI16>(*this, everyShift());
    expectTypedOnPath<int32_t, &MathBayerInterpolateI32>(*this, everyShift());
}

INSTANTIATE_TEST_SUITE_P(EveryPath, BayerPaths, ::testing::Values(KernelPath::Baseline, KernelPath::Avx2),
                         [](const ::testing::TestParamInfo<KernelPath>& param) {
                             return param.param == KernelPath::Avx2 ? std::string("Avx2") : std::string("Baseline");
                         });

#ifdef KX_X86
// The double-lane transform on four values, each lane read as the byte the
// pack would make of it.
KX_TARGET_AVX2 void exactBytesOnAvx2(const double* values, const kx::ExactChannel& c, int32_t* bytes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), kx::simd::exactBytesOfFour(_mm256_loadu_pd(values), c));
}

// Values next to every byte threshold of a transform, where the rounding of
// the product decides the byte, and the ends of the 32-bit ranges.
std::vector<int64_t> valuesNearThresholds(const kx::ChannelTransform& t, unsigned shift)
{
    std::vector<int64_t> v = {kMin32, kMin32 + 1, -1, 0, 1, 255, 256, 65535, 65536, kMax32, 4294967295LL};
    if (t.gain > 0 && std::isfinite(t.gain))
        for (int n = 1; n <= 256; ++n) {
            const double at = t.offset + std::ldexp(n, static_cast<int>(shift)) / t.gain;
            if (!(at > -3e9 && at < 5e9)) continue;
            for (int64_t d = -2; d <= 2; ++d) v.push_back(static_cast<int64_t>(at) + d);
        }
    return v;
}

TEST(ExactColourTransform, GivesTheScalarByteNextToEveryThreshold)
{
    if (!kx::simd::kernelPathAvailable(KernelPath::Avx2)) GTEST_SKIP() << "this CPU cannot run AVX2";
    const std::vector<double> gains = {1.0,
                                       0.6,
                                       1.1,
                                       0.7371,
                                       1.0 / 3,
                                       2.0,
                                       255.9,
                                       4097.0,
                                       1e-300,
                                       5e-324,
                                       1e-310,
                                       1e300,
                                       std::numeric_limits<double>::max(),
                                       kInf,
                                       -kInf,
                                       kNaN,
                                       0.0,
                                       -0.0,
                                       -1.5};
    const std::vector<int32_t> offsets = {0, 16, -1000, kMin32, kMax32, 65535};
    int checked = 0;
    for (const double gain : gains)
        for (const int32_t offset : offsets)
            for (unsigned shift = 0; shift < 32; ++shift) {
                const kx::ChannelTransform t{offset, gain};
                const std::vector<int64_t> values = valuesNearThresholds(t, shift);
                // Values as the 8-, 16- and I32 rows hand them over (no bias), and
                // as the U32 rows do (biased by -2^31).
                for (const double bias : {0.0, -2147483648.0}) {
                    const kx::ExactChannel c = kx::exactChannelOf(t, shift, bias);
                    for (std::size_t k = 0; k < values.size(); k += 4) {
                        double lanes[4];
                        int64_t v[4];
                        for (std::size_t l = 0; l < 4; ++l) {
                            v[l] = values[(k + l) % values.size()];
                            lanes[l] = static_cast<double>(v[l]) + bias;
                        }
                        int32_t bytes[4];
                        exactBytesOnAvx2(lanes, c, bytes);
                        for (std::size_t l = 0; l < 4; ++l) {
                            const int32_t packed = bytes[l] < 0 ? 0 : bytes[l] > 255 ? 255 : bytes[l];
                            ASSERT_EQ(packed, t.apply(v[l], shift)) << "v " << v[l] << " offset " << offset << " gain "
                                                                    << gain << " shift " << shift << " bias " << bias;
                            ++checked;
                        }
                    }
                }
            }
    EXPECT_GT(checked, 100000);
}
#endif

}  // namespace
