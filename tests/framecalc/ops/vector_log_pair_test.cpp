// The float-float logarithm of a double p given as an F32 pair (high = p
// rounded to F32, low = p - high rounded to F32), as the online rows use it:
// over a dense sample of doubles that are not F32 values, every lane it
// settles must hold the library's double logarithm of p rounded to F32, and
// the pair H + L must lie within the bound it proves.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ops/vector_log_avx2.h"
#include "simd/kernel_path.h"

#ifdef KX_X86
namespace {

using kx::simd::KernelPath;

// p with a random 53-bit mantissa and an exponent in [from, to].
double randomDouble(std::mt19937_64& rng, int from, int to)
{
    const uint64_t mantissa = rng() & 0x000fffffffffffffull;
    const auto exponent = static_cast<uint64_t>(std::uniform_int_distribution<int>(from, to)(rng) + 1023);
    return std::bit_cast<double>((exponent << 52) | mantissa);
}

// Values whose pair is in range: high positive, normal and finite.
bool pairable(double p)
{
    const auto high = static_cast<float>(p);
    return std::isnormal(high) && high > 0.0f && std::isfinite(high);
}

struct Sample {
    const char* name;
    std::function<double(std::mt19937_64&)> draw;
};

// An F32 value's neighbourhood in doubles: a random offset of up to a few
// F32 ulps with random low bits, so that low takes every size.
double around(std::mt19937_64& rng, double v)
{
    const double ulp = std::ldexp(1.0, std::ilogb(v) - 23);
    return v + ulp * std::uniform_real_distribution<double>(-4.0, 4.0)(rng);
}

const std::vector<Sample>& samples()
{
    static const std::vector<Sample> all = {
        {"every exponent",
         [](std::mt19937_64& rng) { return randomDouble(rng, kx::vector_log::kSinglePairLeastExponent, 127); }},
        {"[0.9, 1.1]", [](std::mt19937_64& rng) { return std::uniform_real_distribution<double>(0.9, 1.1)(rng); }},
        {"1 + tiny",
         [](std::mt19937_64& rng) {
             const double d = std::ldexp(1.0, -std::uniform_int_distribution<int>(1, 45)(rng));
             return 1.0 + d * std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
         }},
        {"powers of 2",
         [](std::mt19937_64& rng) {
             return around(rng, std::ldexp(1.0, std::uniform_int_distribution<int>(-100, 127)(rng)));
         }},
        {"cell edges",
         [](std::mt19937_64& rng) {
             const auto cell = static_cast<uint32_t>(rng() % (kx::vector_log::kSingleCells + 1));
             const float edge =
                 std::bit_cast<float>(kx::vector_log::kSingleCellStart + (cell << kx::vector_log::kSingleCellShift));
             return around(rng, std::ldexp(double{edge}, std::uniform_int_distribution<int>(-100, 126)(rng)));
         }},
        {"F32 ends",
         [](std::mt19937_64& rng) {
             return rng() % 2 ? around(rng, std::numeric_limits<float>::max() * (1.0 - 0x1p-20 * (rng() % 8)))
                              : randomDouble(rng, -126, -98);
         }},
        {"F32 values", [](std::mt19937_64& rng) { return double{static_cast<float>(randomDouble(rng, -100, 127))}; }},
    };
    return all;
}

struct PairCheck {
    long lanes = 0;
    long unproven = 0;
    long wrong = 0;
    double worst = 0;  // of |H + L - log p| / bound
};

template <class Log>
KX_TARGET_AVX2 PairCheck checkPairs(const std::vector<double>& p, double (*reference)(double))
{
    using namespace kx::vector_log;
    constexpr bool kLog10 = std::is_same_v<Log, kx::Log10Kind>;
    const double cubeBound = kLog10 ? kSingleCubeBoundLog10 : kSingleCubeBoundLn;
    const double pairBound = kLog10 ? kSinglePairBoundLog10 : kSinglePairBoundLn;
    const SingleTables tables = loadSingleTables();
    PairCheck check;
    alignas(32) float high[8], low[8], r[8], u[8], c[8], h[8], l[8], alone[8], aloneUnproven[8];
    for (std::size_t k = 0; k + 8 <= p.size(); k += 8) {
        for (int lane = 0; lane < 8; ++lane) {
            high[lane] = static_cast<float>(p[k + lane]);
            low[lane] = static_cast<float>(p[k + lane] - double{high[lane]});
        }
        __m256i proven;
        __m256 cube, pairHigh, pairLow;
        const __m256 result = logEightOfSum<Log, true>(_mm256_load_ps(high), _mm256_load_ps(low), tables, proven, &cube,
                                                       &pairHigh, &pairLow);
        const __m256 unproven = _mm256_castsi256_ps(_mm256_xor_si256(proven, _mm256_set1_epi32(-1)));
        __m256 unprovenOfPair;
        const __m256 ofPair =
            singleLogEightOfPair<Log>(_mm256_load_ps(high), _mm256_load_ps(low), tables, unprovenOfPair);
        _mm256_store_ps(r, result);
        _mm256_store_ps(u, unproven);
        _mm256_store_ps(c, cube);
        _mm256_store_ps(h, pairHigh);
        _mm256_store_ps(l, pairLow);
        _mm256_store_ps(alone, ofPair);
        _mm256_store_ps(aloneUnproven, unprovenOfPair);
        for (int lane = 0; lane < 8; ++lane) {
            ++check.lanes;
            // The public form is the body itself.
            if (std::bit_cast<uint32_t>(alone[lane]) != std::bit_cast<uint32_t>(r[lane]) ||
                std::bit_cast<uint32_t>(aloneUnproven[lane]) != std::bit_cast<uint32_t>(u[lane]))
                ++check.wrong;
            const double exact = reference(p[k + lane]);
            if (std::ilogb(high[lane]) >= kSinglePairLeastExponent + 1) {
                const double bound = kSingleRelativeBound * std::fabs(double{h[lane]}) +
                                     cubeBound * std::fabs(double{c[lane]}) + pairBound;
                const double error = std::fabs(double{h[lane]} + double{l[lane]} - exact);
                check.worst = std::max(check.worst, error / bound);
            }
            if (std::bit_cast<uint32_t>(u[lane]) != 0) {
                ++check.unproven;
                continue;
            }
            if (std::bit_cast<uint32_t>(r[lane]) != std::bit_cast<uint32_t>(static_cast<float>(exact))) {
                if (++check.wrong <= 5)
                    ADD_FAILURE() << std::hexfloat << "log of " << p[k + lane] << " gave " << r[lane]
                                  << ", the library " << static_cast<float>(exact);
            }
        }
    }
    return check;
}

TEST(FloatFloatLogarithmOfPair, SettledLanesHoldTheLibraryLogarithmOfTheDouble)
{
    if (!kx::simd::kernelPathAvailable(KernelPath::Avx2)) GTEST_SKIP() << "this CPU cannot run AVX2";
    std::mt19937_64 rng(26);
    for (const Sample& sample : samples()) {
        std::vector<double> p;
        while (p.size() < (1u << 20)) {
            const double v = sample.draw(rng);
            if (pairable(v)) p.push_back(v);
        }
        const PairCheck ln = checkPairs<kx::LnKind>(p, [](double v) { return std::log(v); });
        const PairCheck log10 = checkPairs<kx::Log10Kind>(p, [](double v) { return std::log10(v); });
        EXPECT_EQ(ln.wrong, 0) << sample.name;
        EXPECT_EQ(log10.wrong, 0) << sample.name;
        EXPECT_LT(ln.worst, 1.0) << sample.name;
        EXPECT_LT(log10.worst, 1.0) << sample.name;
        std::printf("%-15s unproven ln %.4f%%, log10 %.4f%%; worst error / bound ln %.3f, log10 %.3f\n", sample.name,
                    100.0 * ln.unproven / ln.lanes, 100.0 * log10.unproven / log10.lanes, ln.worst, log10.worst);
    }
}

// A low below the least exponent may be rounded as a subnormal far beyond
// the bound's residual: such lanes are never settled.
TEST(FloatFloatLogarithmOfPair, LeavesTheSmallestHighsUnproven)
{
    if (!kx::simd::kernelPathAvailable(KernelPath::Avx2)) GTEST_SKIP() << "this CPU cannot run AVX2";
    std::mt19937_64 rng(7);
    std::vector<double> p;
    while (p.size() < 4096) {
        const double v = randomDouble(rng, -126, kx::vector_log::kSinglePairLeastExponent - 2);
        if (pairable(v)) p.push_back(v);
    }
    const PairCheck ln = checkPairs<kx::LnKind>(p, [](double v) { return std::log(v); });
    EXPECT_EQ(ln.unproven, ln.lanes);
}

}  // namespace
#endif
