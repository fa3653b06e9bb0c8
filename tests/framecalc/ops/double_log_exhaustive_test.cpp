// The layer's double logarithms (ops/double_log.h) against 113-bit quad
// precision (libquadmath, whose logq and log10q are within one quad ulp,
// 2^-60 of a double ulp, so the double nearest the quad result is the
// correctly rounded one unless the exact value lies within that of a
// rounding midpoint). Arguments: both sides of every cell boundary of the
// reduction in binades across the range, the last cell before and first
// after each binade edge, around 1 where the result is smallest, subnormals,
// powers of ten (exact results), and a dense random sample of every binade.
// Each result must lie within one ulp, the AVX2 form must give the scalar
// form's bits, and the results that are not correctly rounded are counted
// and reported (a few in ten million when this was written).
#include <gtest/gtest.h>
#include <quadmath.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ops/double_log.h"
#include "simd/isa.h"
#include "simd/kernel_path.h"

#ifdef KX_X86
#include "ops/double_log_avx2.h"
#endif

namespace {

using kx::simd::KernelPath;

constexpr int kParts = 4;

// |got - exact| in ulps of the double nearest `exact`.
double ulpsApart(double got, __float128 exact)
{
    const double nearest = static_cast<double>(exact);
    const double magnitude = std::fabs(nearest);
    const double ulp = std::nextafter(magnitude, INFINITY) - magnitude;
    return static_cast<double>(fabsq((static_cast<__float128>(got) - exact) / static_cast<__float128>(ulp)));
}

std::vector<double> arguments(int part)
{
    std::vector<double> x;
    std::mt19937_64 rng(1234 + part);
    // Cell boundaries: the bit patterns offset + cell * 2^45, +-3 patterns,
    // in every fourth binade (the part picks which).
    for (uint64_t binade = 1 + part; binade < 0x7fe; binade += 4 * kParts)
        for (uint64_t cell = 0; cell <= 128; ++cell)
            for (int64_t d = -3; d <= 3; ++d) {
                const uint64_t start = kx::double_log::kCellOffset + (cell << kx::double_log::kCellShift);
                const uint64_t mantissa = (start + static_cast<uint64_t>(d)) & 0x000fffffffffffffull;
                x.push_back(std::bit_cast<double>(mantissa | (binade << 52)));
            }
    // Around 1: 1 + m 2^-e for small m and every e down to the last bit.
    for (int e = 1 + part; e <= 60; e += kParts)
        for (int m = -40; m <= 40; ++m)
            if (const double v = 1.0 + std::ldexp(static_cast<double>(m), -e); v > 0.0) x.push_back(v);
    // Subnormals, the ends of the range, powers of ten.
    for (int k = 0; k < 20000; ++k) x.push_back(std::bit_cast<double>(rng() % (uint64_t{1} << 52) + 1));
    x.push_back(std::numeric_limits<double>::denorm_min());
    x.push_back(std::numeric_limits<double>::min());
    x.push_back(std::numeric_limits<double>::max());
    for (int k = -307; k <= 308; ++k) x.push_back(std::pow(10.0, k));
    // The dense sample: every binade, and the values nearest 1.
    for (int k = 0; k < (1 << 22); ++k) {
        x.push_back(std::bit_cast<double>((uint64_t{1} << 52) + rng() % (uint64_t{0x7fe} << 52)));
        x.push_back(1.0 + std::ldexp(static_cast<double>(static_cast<int64_t>(rng() % (uint64_t{1} << 40))) - 0x1p39,
                                     -40 - static_cast<int>(rng() % 24)));
    }
    while (x.size() % 4 != 0) x.push_back(1.0);
    return x;
}

#ifdef KX_X86
KX_TARGET_AVX2 void logsOnAvx2(const std::vector<double>& x, std::vector<double>& ln, std::vector<double>& log10)
{
    for (std::size_t k = 0; k + 4 <= x.size(); k += 4) {
        const __m256d v = _mm256_loadu_pd(x.data() + k);
        // The AVX2 form takes normal arguments; subnormals keep the scalar one.
        if (_mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_set1_pd(0x1p-1022), _CMP_GE_OQ)) != 0xF) continue;
        _mm256_storeu_pd(ln.data() + k, kx::double_log::logOfFour<false>(v));
        _mm256_storeu_pd(log10.data() + k, kx::double_log::logOfFour<true>(v));
    }
}
#endif

class DoubleLogarithm : public ::testing::TestWithParam<int> {};

TEST_P(DoubleLogarithm, WithinOneUlpAndAlmostAlwaysCorrectlyRounded)
{
    const std::vector<double> x = arguments(GetParam());
    std::vector<double> ln(x.size()), log10(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        ln[k] = kx::double_log::ln(x[k]);
        log10[k] = kx::double_log::log10(x[k]);
    }
    long misrounded = 0, beyondOneUlp = 0;
    double worst = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        const __float128 q = static_cast<__float128>(x[k]);
        const __float128 exact[2] = {logq(q), log10q(q)};
        const double got[2] = {ln[k], log10[k]};
        for (int f = 0; f < 2; ++f) {
            if (got[f] == static_cast<double>(exact[f])) continue;
            if (++misrounded <= 8)
                std::printf("  %s(%a) = %a, quad %a\n", f ? "log10" : "ln", x[k], got[f],
                            static_cast<double>(exact[f]));
            const double apart = ulpsApart(got[f], exact[f]);
            worst = std::max(worst, apart);
            if (apart > 1.0 && ++beyondOneUlp <= 5)
                ADD_FAILURE() << (f ? "log10" : "ln") << " of " << std::hexfloat << x[k] << " is " << got[f] << ", "
                              << apart << " ulps away";
        }
    }
    const double fraction = static_cast<double>(misrounded) / (2.0 * static_cast<double>(x.size()));
    std::printf("double logarithm: %zu arguments, ln and log10, %ld not correctly rounded (%.2e), worst %.6f ulp\n",
                x.size(), misrounded, fraction, worst);
    EXPECT_EQ(beyondOneUlp, 0);
    EXPECT_LT(fraction, 1e-6);
    // Exact results stay exact.
    for (int k = 0; k <= 22; ++k) EXPECT_EQ(kx::double_log::log10(std::pow(10.0, k)), k);
    EXPECT_EQ(std::bit_cast<uint64_t>(kx::double_log::ln(1.0)), 0u);

#ifdef KX_X86
    if (!kx::simd::kernelPathAvailable(KernelPath::Avx2)) return;
    std::vector<double> ln4 = ln, log104 = log10;
    logsOnAvx2(x, ln4, log104);
    long differing = 0;
    for (std::size_t k = 0; k < x.size(); ++k)
        if ((std::bit_cast<uint64_t>(ln4[k]) != std::bit_cast<uint64_t>(ln[k]) ||
             std::bit_cast<uint64_t>(log104[k]) != std::bit_cast<uint64_t>(log10[k])) &&
            ++differing <= 5)
            ADD_FAILURE() << "AVX2 differs at " << std::hexfloat << x[k];
    EXPECT_EQ(differing, 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(Parts, DoubleLogarithm, ::testing::Range(0, kParts));

}  // namespace
