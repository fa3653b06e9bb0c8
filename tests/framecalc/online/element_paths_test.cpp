// The online element loops on every kernel path against the scalar loops,
// bit for bit: each family, each combination of dark, gain, final step and
// frame mode, each output type, at frame sizes that leave every tail. The
// values sit where the vector forms take their shortcuts or give up: dark
// results at +-2^24, unsigned 32-bit inputs of 2^31 and more, every C24 sample
// sum, gains and factors of every kind, products that are exact powers of
// ten, zero and negative products, outputs that already hold odd values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "element_rules.h"
#include "framecalc.h"
#include "kx_test_support.h"
#include "online/online_frame.h"
#include "online_test_support.h"
#include "simd/isa.h"
#include "simd/kernel_path.h"
#include "simd/kernel_path_override.h"

#ifdef KX_X86
#include <immintrin.h>

#include "online/direct_pair_avx2.h"
#include "online/single_log_rows_avx2.h"
#include "online/truncated_log_avx2.h"
#include "ops/vector_log_avx2.h"
#endif

namespace {

using kx::simd::KernelPath;
using onlinetest::Family;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct FamilyCase {
    Family family;
    uint32_t inputType;
};

constexpr FamilyCase kFamilies[] = {{Family::General, KXD_U16},
                                    {Family::ThirtyTwoBit, KXD_U32},
                                    {Family::GreyByte, KXD_U8},
                                    {Family::GreyColour, KXD_C24}};

constexpr uint32_t kOutputTypes[] = {KXD_I8, KXD_I16, KXD_I32, KXD_F32, KXD_F64, KXD_U8, KXD_U16, KXD_U32};

// The frames of one test, made from one seed so both paths see the same.
struct Frames {
    std::vector<unsigned char> input;
    std::vector<int32_t> dark;
    std::vector<float> gain;
    std::vector<float> factor;
    std::vector<unsigned char> output;
};

uint32_t inputValue(Family family, std::mt19937& rng, std::size_t k)
{
    static const uint32_t wide[] = {0,           1,           10,          100,      1000,           10000,
                                    0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 1u << 24, (1u << 24) + 1, 65535};
    if (k % 5 == 0) return wide[(k / 5) % std::size(wide)];
    switch (family) {
    case Family::General: return rng() & 0xFFFFu;
    case Family::ThirtyTwoBit: return rng();
    default: return rng() & 0xFFu;
    }
}

// The dark element: often one that puts x - d at or just beyond +-2^24.
int32_t darkValue(uint32_t x, std::mt19937& rng, std::size_t k)
{
    switch (k % 9) {
    case 0: return std::numeric_limits<int32_t>::min();
    case 1: return std::numeric_limits<int32_t>::max();
    case 2: return static_cast<int32_t>(x - (1u << 24));
    case 3: return static_cast<int32_t>(x - ((1u << 24) + 1));
    case 4: return static_cast<int32_t>(x + (1u << 24));
    case 5: return static_cast<int32_t>(x + (1u << 24) + 1);
    case 6: return 0;
    default: return static_cast<int32_t>(rng() % 300) - 50;
    }
}

float specialOr(std::mt19937& rng, std::size_t k, float low, float high)
{
    static const float special[] = {kNaN, -kNaN, kInf, -kInf, 0.0f, -0.0f, 1e-40f, 3e38f, 1e15f, -7e14f, 1.0f, -1.0f};
    if (k % 4 == 0) return special[(k / 4) % std::size(special)];
    return std::uniform_real_distribution<float>(low, high)(rng);
}

// Output elements before the call: the running sum a later frame adds to.
void fillOutput(uint32_t type, std::vector<unsigned char>& bytes, std::size_t n, std::mt19937& rng)
{
    bytes.assign(n * kx::elementSize(type), 0);
    for (std::size_t k = 0; k < n; ++k) {
        const double old = k % 11 == 0   ? std::numeric_limits<double>::quiet_NaN()
                           : k % 17 == 0 ? -std::numeric_limits<double>::infinity()
                           : k % 13 == 0 ? -1e30
                                         : std::uniform_real_distribution<double>(-3e5, 3e5)(rng);
        unsigned char* at = bytes.data() + k * kx::elementSize(type);
        if (type == KXD_F32) {
            const float v = static_cast<float>(old);
            std::memcpy(at, &v, 4);
        } else if (type == KXD_F64) {
            std::memcpy(at, &old, 8);
        } else if (std::fabs(old) < 1e18) {
            onlinetest::writeElement(type, bytes.data(), k, old);
        }
    }
}

Frames makeFrames(const FamilyCase& family, uint32_t outputType, std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Frames f;
    const std::size_t width = kx::elementSize(family.inputType);
    f.input.resize(n * width);
    for (std::size_t k = 0; k < n; ++k) {
        uint32_t x = inputValue(family.family, rng, k);
        if (family.family == Family::GreyColour) x = k % 7 == 0 ? 0xFFFFFF : (k % 7 == 1 ? 0x020000 : rng() & 0xFFFFFF);
        std::memcpy(f.input.data() + k * width, &x, width);  // little-endian: the low bytes
        f.dark.push_back(darkValue(x, rng, k));
        f.gain.push_back(k % 3 == 1 ? 1.0f : specialOr(rng, k, 0.3f, 3.0f));
        f.factor.push_back(k % 3 == 2 ? 1.0f : specialOr(rng, k + 1, 1e-5f, 2.0f));
    }
    fillOutput(outputType, f.output, n, rng);
    return f;
}

struct Combination {
    uint32_t flags;
    uint32_t counter;
    double a;
    double b;
};

std::vector<unsigned char> runOnce(const FamilyCase& family, const Combination& c, uint32_t outputType, uint32_t xSize,
                                   uint32_t ySize, KxeErrorCode& code)
{
    const std::size_t n = std::size_t{xSize} * ySize;
    Frames f = makeFrames(family, outputType, n, xSize * 1009 + ySize + outputType);
    KxdDataStruct in{f.input.data(), xSize, ySize, family.inputType, 1, 0, 0, 0, 0};
    KxdDataStruct dark{f.dark.data(), xSize, ySize, KXD_I32, 1, 0, 0, 0, 0};
    KxdDataStruct gain{f.gain.data(), xSize, ySize, KXD_F32, 1, 0, 0, 0, 0};
    KxdDataStruct factor{f.factor.data(), xSize, ySize, KXD_F32, 1, 0, 0, 0, 0};
    KxdDataStruct out{f.output.data(), xSize, ySize, outputType, 1, 0, 0, 0, 0};
    const kx::online::OnlineFrame frame{c.flags, &in, &factor, &dark, &gain, &out, c.a, c.b, 3, c.counter};
    code = kx::online::runOnlineFrame(frame);
    return f.output;
}

class OnlineElementPaths : public ::testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override
    {
        if (!kx::simd::kernelPathAvailable(GetParam())) GTEST_SKIP() << "this CPU cannot run the path";
    }
    void TearDown() override { kx::simd::clearKernelPathOverride(); }
};

void expectSameAsScalar(KernelPath path, const FamilyCase& family, const Combination& c, uint32_t outputType)
{
    const std::pair<uint32_t, uint32_t> sizes[] = {{35, 39}, {9, 7}, {1, 1}};
    for (const auto& [xSize, ySize] : sizes) {
        KxeErrorCode scalarCode{}, pathCode{};
        ASSERT_TRUE(kx::simd::forceKernelPathForTesting(KernelPath::Scalar));
        const auto scalar = runOnce(family, c, outputType, xSize, ySize, scalarCode);
        ASSERT_TRUE(kx::simd::forceKernelPathForTesting(path));
        const auto vector = runOnce(family, c, outputType, xSize, ySize, pathCode);
        const std::string what = std::string(onlinetest::nameOf(family.family)) + " flags " + std::to_string(c.flags) +
                                 " counter " + std::to_string(c.counter) + " A " + std::to_string(c.a) + " B " +
                                 std::to_string(c.b) + " output " + std::to_string(outputType) + " size " +
                                 std::to_string(xSize) + "x" + std::to_string(ySize);
        EXPECT_EQ(pathCode, scalarCode) << what;
        if (vector != scalar) {
            const std::size_t width = kx::elementSize(outputType);
            std::size_t k = 0;
            while (k < scalar.size() && vector[k] == scalar[k]) ++k;
            ADD_FAILURE() << what << ": first differing element " << k / width;
        }
    }
}

TEST_P(OnlineElementPaths, MatchScalarForEveryFamilyCombinationAndOutput)
{
    const uint32_t finals[] = {0, KX_ONLINE_THRESHOLD, KX_ONLINE_LOG, KX_ONLINE_CLIP};
    // Constants A and B: ordered, reversed (B is tested first), and NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> constants[] = {{2.5, 1e4}, {1e4, -0.0}, {nan, nan}};
    for (const FamilyCase& family : kFamilies)
        for (uint32_t steps = 0; steps < 4; ++steps)
            for (uint32_t final : finals)
                for (uint32_t counter : {1u, 2u})
                    for (const auto& [a, b] : constants) {
                        const uint32_t flags = (steps & 1 ? uint32_t{KX_ONLINE_DARK} : 0u) |
                                               (steps & 2 ? uint32_t{KX_ONLINE_GAIN} : 0u) | final | KX_ONLINE_SUM;
                        for (uint32_t outputType : kOutputTypes)
                            expectSameAsScalar(GetParam(), family, Combination{flags, counter, a, b}, outputType);
                    }
}

// The quarter turn of every element width (U8, U16, C24, U32 input) on
// frames whose sides leave strips, blocks and single elements over.
TEST_P(OnlineElementPaths, QuarterTurnMatchesScalarForEveryWidth)
{
    const std::pair<uint32_t, uint32_t> sizes[] = {{131, 67}, {64, 128}, {33, 200}, {1, 70}, {70, 1}, {2, 3}};
    for (const FamilyCase& family : kFamilies)
        for (const auto& [xSize, ySize] : sizes) {
            // Bindings by copy: C++20 lets a lambda capture them, Clang 14 only as named copies.
            auto turned = [&, xSize = xSize, ySize = ySize] {
                const std::size_t bytes = std::size_t{xSize} * ySize * kx::elementSize(family.inputType);
                std::vector<unsigned char> input(bytes);
                for (std::size_t k = 0; k < bytes; ++k) input[k] = static_cast<unsigned char>(k * 7 + k / 251);
                std::vector<float> image(std::size_t{xSize} * ySize);
                KxdDataStruct in{input.data(), xSize, ySize, family.inputType, 1, 0, 0, 0, 0};
                KxdDataStruct out{image.data(), ySize, xSize, KXD_F32, 1, 0, 0, 0, 0};
                const kx::online::OnlineFrame frame{
                    KX_ONLINE_ROTATE90, &in, nullptr, nullptr, nullptr, &out, 0, 0, 1, 1};
                EXPECT_EQ(kx::online::runOnlineFrame(frame), KXE_SUCCESS);
                return input;
            };
            ASSERT_TRUE(kx::simd::forceKernelPathForTesting(KernelPath::Scalar));
            const auto scalar = turned();
            ASSERT_TRUE(kx::simd::forceKernelPathForTesting(GetParam()));
            EXPECT_TRUE(turned() == scalar) << onlinetest::nameOf(family.family) << " " << xSize << "x" << ySize;
        }
}

// A running sum that already holds NaNs, each with its own payload, meeting
// values that are NaN too: the logarithm of negative products (the U32
// family with a dark frame above the input) and a NaN gain; and meeting the
// logarithm of ordinary products (no dark frame), which the F32 sum takes
// in float lanes. Every path keeps the stored NaN, bit for bit, in F32 and
// F64 sums alike.
TEST_P(OnlineElementPaths, StoredNaNStaysTheSumsNaN)
{
    constexpr uint32_t n = 77;
    const uint32_t flagSets[] = {KX_ONLINE_LOG, KX_ONLINE_DARK | KX_ONLINE_LOG, KX_ONLINE_DARK | KX_ONLINE_GAIN | KX_ONLINE_LOG,
                                 KX_ONLINE_GAIN, KX_ONLINE_DARK | KX_ONLINE_GAIN | KX_ONLINE_CLIP};
    std::vector<uint32_t> input(n);
    std::vector<int32_t> dark(n);
    std::vector<float> gain(n, kNaN), factor(n, 1.0f);
    for (uint32_t k = 0; k < n; ++k) {
        input[k] = 1000 + 13 * k;
        dark[k] = static_cast<int32_t>(input[k] + 1 + k);  // x - d < 0: log10 of a negative product
    }
    for (const uint32_t flags : flagSets)
        for (const uint32_t outputType : {uint32_t{KXD_F32}, uint32_t{KXD_F64}}) {
            const std::size_t width = kx::elementSize(outputType);
            std::vector<unsigned char> stored(n * width);
            for (uint32_t k = 0; k < n; ++k) {
                // Quiet NaNs of both signs with payload k + 1.
                const uint32_t sign32 = k % 2 ? 0x80000000u : 0u;
                const uint32_t bits32 = sign32 | 0x7fc00000u | (k + 1);
                const uint64_t bits64 = uint64_t{sign32} << 32 | 0x7ff8000000000000ull | (k + 1);
                if (width == 4)
                    std::memcpy(stored.data() + 4 * k, &bits32, 4);
                else
                    std::memcpy(stored.data() + 8 * k, &bits64, 8);
            }
            std::vector<unsigned char> out = stored;
            KxdDataStruct in{input.data(), n, 1, KXD_U32, 1, 0, 0, 0, 0};
            KxdDataStruct darkRecord{dark.data(), n, 1, KXD_I32, 1, 0, 0, 0, 0};
            KxdDataStruct gainRecord{gain.data(), n, 1, KXD_F32, 1, 0, 0, 0, 0};
            KxdDataStruct factorRecord{factor.data(), n, 1, KXD_F32, 1, 0, 0, 0, 0};
            KxdDataStruct outRecord{out.data(), n, 1, outputType, 1, 0, 0, 0, 0};
            const kx::online::OnlineFrame frame{
                flags | KX_ONLINE_SUM, &in, &factorRecord, &darkRecord, &gainRecord, &outRecord, 0.0, 10.0, 3, 2};
            ASSERT_TRUE(kx::simd::forceKernelPathForTesting(GetParam()));
            EXPECT_EQ(kx::online::runOnlineFrame(frame), KXE_SUCCESS);
            EXPECT_TRUE(out == stored) << "flags " << flags << " output " << outputType;
        }
}

// Integer outputs keep trunc(log10 p), which jumps where p crosses a power
// of ten: products a few double ulps and a few F32 ulps either side of every
// power of ten from 1e-30 to 1e9, within the settling margin and beyond it,
// into every output, overwriting and summing. Every product here is
// ordinary, so the floating outputs take the loops' shorter form too.
TEST_P(OnlineElementPaths, LogarithmAtEveryPowerOfTen)
{
    std::vector<uint32_t> input;
    std::vector<float> factor;
    auto add = [&](uint32_t x, float f) {
        input.push_back(x);
        factor.push_back(f);
    };
    for (int k = 0; k <= 9; ++k) {
        const auto power = static_cast<uint32_t>(std::pow(10.0, k));
        for (int64_t d = -3; d <= 3; ++d)
            if (static_cast<int64_t>(power) + d > 0) add(static_cast<uint32_t>(power + d), 1.0f);
        for (float f : {std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), 1.0f + 3e-5f, 1.0f - 3e-5f})
            add(power, f);
    }
    // x times an F32 factor near 10^j / x: the double product lands a
    // fraction of an F32 ulp from the power, on either side.
    const uint32_t values[] = {1, 3, 7, 1000, 4093, 65535, 123457, 4000000000u};
    for (int j = -30; j <= 9; ++j)
        for (uint32_t x : values) {
            const float f = static_cast<float>(std::pow(10.0, j) / x);
            float g = std::nextafter(std::nextafter(f, 0.0f), 0.0f);
            for (int step = 0; step < 5; ++step, g = std::nextafter(g, kInf)) add(x, g);
            add(x, f * (1.0f + 2e-5f));
            add(x, f * (1.0f - 2e-5f));
        }
    const auto n = static_cast<uint32_t>(input.size());
    const std::vector<int32_t> dark(n, 0);
    const std::vector<float> gain(n, 1.0f);
    for (uint32_t outputType : kOutputTypes)
        for (uint32_t flags : {uint32_t{KX_ONLINE_LOG}, uint32_t{KX_ONLINE_LOG | KX_ONLINE_DARK | KX_ONLINE_GAIN}})
            for (uint32_t counter : {1u, 2u}) {
                auto run = [&](KernelPath path) {
                    std::vector<unsigned char> out(n * kx::elementSize(outputType), 0x5A);
                    KxdDataStruct in{input.data(), n, 1, KXD_U32, 1, 0, 0, 0, 0};
                    KxdDataStruct darkRecord{const_cast<int32_t*>(dark.data()), n, 1, KXD_I32, 1, 0, 0, 0, 0};
                    KxdDataStruct gainRecord{const_cast<float*>(gain.data()), n, 1, KXD_F32, 1, 0, 0, 0, 0};
                    KxdDataStruct factorRecord{factor.data(), n, 1, KXD_F32, 1, 0, 0, 0, 0};
                    KxdDataStruct outRecord{out.data(), n, 1, outputType, 1, 0, 0, 0, 0};
                    const kx::online::OnlineFrame frame{flags | KX_ONLINE_SUM, &in, &factorRecord, &darkRecord,
                                                        &gainRecord, &outRecord, 0.0, 0.0, 3, counter};
                    EXPECT_TRUE(kx::simd::forceKernelPathForTesting(path));
                    EXPECT_EQ(kx::online::runOnlineFrame(frame), KXE_SUCCESS);
                    return out;
                };
                const auto scalar = run(KernelPath::Scalar);
                EXPECT_TRUE(run(GetParam()) == scalar)
                    << "output " << outputType << " flags " << flags << " counter " << counter;
            }
}

// The logarithm into F32 on one frame of the 32-bit family (or the 16-bit
// one, whose values below 2^24 form their pairs in float lanes), every
// frame given: dark and gain applied when `flags` asks, the output holding
// `stored` before the call (the running sum of a later frame).
struct SingleLogFrame {
    bool sixteenBit = false;
    std::vector<uint32_t> input;
    std::vector<int32_t> dark;
    std::vector<float> gain;
    std::vector<float> factor;
    std::vector<float> stored;
};

std::vector<float> runSingleLog(SingleLogFrame frame, uint32_t flags, uint32_t counter, KernelPath path)
{
    const auto n = static_cast<uint32_t>(frame.input.size());
    frame.dark.resize(n, 0);
    frame.gain.resize(n, 1.0f);
    frame.stored.resize(n, 0.0f);
    std::vector<uint16_t> narrow(frame.input.begin(), frame.input.end());
    KxdDataStruct in{frame.input.data(), n, 1, KXD_U32, 1, 0, 0, 0, 0};
    if (frame.sixteenBit) in = KxdDataStruct{narrow.data(), n, 1, KXD_U16, 1, 0, 0, 0, 0};
    KxdDataStruct dark{frame.dark.data(), n, 1, KXD_I32, 1, 0, 0, 0, 0};
    KxdDataStruct gain{frame.gain.data(), n, 1, KXD_F32, 1, 0, 0, 0, 0};
    KxdDataStruct factor{frame.factor.data(), n, 1, KXD_F32, 1, 0, 0, 0, 0};
    KxdDataStruct out{frame.stored.data(), n, 1, KXD_F32, 1, 0, 0, 0, 0};
    const kx::online::OnlineFrame online{flags | KX_ONLINE_LOG | KX_ONLINE_SUM, &in, &factor, &dark, &gain, &out, 0.0,
                                         0.0, 3, counter};
    EXPECT_TRUE(kx::simd::forceKernelPathForTesting(path));
    EXPECT_EQ(kx::online::runOnlineFrame(online), KXE_SUCCESS);
    return frame.stored;
}

void expectSingleLogAsScalar(KernelPath path, const SingleLogFrame& frame, uint32_t flags, uint32_t counter,
                             const char* what)
{
    const std::vector<float> scalar = runSingleLog(frame, flags, counter, KernelPath::Scalar);
    const std::vector<float> vector = runSingleLog(frame, flags, counter, path);
    for (std::size_t k = 0; k < scalar.size(); ++k)
        if (std::bit_cast<uint32_t>(vector[k]) != std::bit_cast<uint32_t>(scalar[k])) {
            ADD_FAILURE() << what << ": element " << k << " of " << scalar.size() << " is " << vector[k] << ", not "
                          << scalar[k];
            return;
        }
}

// How far a double lies from the nearest F32 rounding boundary, in ulps of
// the F32 it rounds to.
double midpointDistance(double r)
{
    const float rounded = static_cast<float>(r);
    const float other = r > static_cast<double>(rounded) ? std::nextafter(rounded, kInf) : std::nextafter(rounded, -kInf);
    const double midpoint = (static_cast<double>(rounded) + static_cast<double>(other)) / 2;
    return std::fabs(r - midpoint) / std::fabs(static_cast<double>(other) - static_cast<double>(rounded));
}

// Products, and sums, whose logarithm lies within 2^-14 F32 ulps of a
// rounding boundary: closer than the float lanes can prove, so each is
// settled elsewhere, and must still be stored as the plain loop stores it.
// From the 32-bit family the pairs are split from the double product; from
// the 16-bit one they are formed in float lanes, with a gain inexactly.
TEST_P(OnlineElementPaths, SingleLogarithmNearAnF32BoundaryIsSentBack)
{
    std::mt19937 rng(29);
    for (const uint32_t flags : {0u, uint32_t{KX_ONLINE_DARK}, uint32_t{KX_ONLINE_DARK | KX_ONLINE_GAIN}})
      for (const bool sixteenBit : {false, true}) {
        SingleLogFrame overwrite, sum;
        overwrite.sixteenBit = sum.sixteenBit = sixteenBit;
        const bool withGain = (flags & KX_ONLINE_GAIN) != 0;
        while (overwrite.input.size() < 800 || sum.input.size() < 800) {
            const uint32_t x = 1 + rng() % (sixteenBit ? 65535 : 200000);
            const float g = withGain ? std::uniform_real_distribution<float>(0.8f, 1.25f)(rng) : 1.0f;
            const float f = std::uniform_real_distribution<float>(1e-6f, 1e-3f)(rng);
            const double r = std::log10(static_cast<double>(x) * static_cast<double>(g) * static_cast<double>(f));
            const float stored = std::uniform_real_distribution<float>(-4.0f, 4.0f)(rng);
            if (overwrite.input.size() < 800 && midpointDistance(r) < 0x1p-14) {
                overwrite.input.push_back(x);
                overwrite.gain.push_back(g);
                overwrite.factor.push_back(f);
            }
            if (sum.input.size() < 800 && midpointDistance(static_cast<double>(stored) + r) < 0x1p-14) {
                sum.input.push_back(x);
                sum.gain.push_back(g);
                sum.factor.push_back(f);
                sum.stored.push_back(stored);
            }
        }
        // Each near element between ordinary ones, so the groups around it take the short form.
        auto spread = [&rng](const SingleLogFrame& close) {
            SingleLogFrame frame;
            frame.sixteenBit = close.sixteenBit;
            for (std::size_t k = 0; k < close.input.size(); ++k) {
                for (int filler = 0; filler < 5; ++filler) {
                    frame.input.push_back(1 + rng() % 60000);
                    frame.gain.push_back(1.0f);
                    frame.factor.push_back(3e-5f);
                    frame.stored.push_back(1.5f);
                }
                frame.input.push_back(close.input[k]);
                frame.gain.push_back(close.gain[k]);
                frame.factor.push_back(close.factor[k]);
                frame.stored.push_back(close.stored.empty() ? 0.0f : close.stored[k]);
            }
            return frame;
        };
        const std::string what = " (flags " + std::to_string(flags) + (sixteenBit ? ", U16)" : ", U32)");
        expectSingleLogAsScalar(GetParam(), overwrite, flags, 1, ("near products, overwriting" + what).c_str());
        expectSingleLogAsScalar(GetParam(), sum, flags, 2, ("near sums" + what).c_str());
        expectSingleLogAsScalar(GetParam(), spread(overwrite), flags, 1,
                                ("near products among others, overwriting" + what).c_str());
        expectSingleLogAsScalar(GetParam(), spread(sum), flags, 2, ("near sums among others" + what).c_str());
    }
}

// Products the float lanes do not take as pairs, and sums they must not
// round: 0 (of v, of the gain, of the factor), negative, NaN, infinite,
// beyond F32, around the least high of a pair (2^-101) and below F32's
// range, stored NaNs and infinities; sparse in some blocks of 1024
// elements (the short form with its branch) and dense in others (the
// unusual form for every group), overwriting and summing.
TEST_P(OnlineElementPaths, SingleLogarithmOfUnusualProductsInSparseAndDenseBlocks)
{
    struct Unusual {
        uint32_t x;
        int32_t dark;
        float gain;
        float factor;
        float stored;
    };
    const float least = 0x1p-101f;
    const Unusual unusual[] = {
        {0, 0, 1.0f, 1e-4f, 2.0f},         {500, 0, 0.0f, 1e-4f, -1.0f},    {500, 0, -0.0f, 1e-4f, 0.5f},
        {500, 0, 1.0f, 0.0f, 2.0f},        {500, 600, 1.0f, 1e-4f, 2.0f},   {500, 0, -1.0f, 1e-4f, 2.0f},
        {500, 0, kNaN, 1e-4f, 2.0f},       {500, 0, kInf, 1e-4f, 2.0f},     {0, 0, kInf, 1e-4f, 2.0f},
        {500, 0, 3e38f, 3e38f, 2.0f},      {7, 0, 3e38f, 0.3f, 1.0f},       {1, 0, least, 1.0f, 1.0f},
        {1, 0, std::nextafter(least, 0.0f), 1.0f, 1.0f}, {3, 0, least, 0.4f, -2.0f}, {1, 0, 1e-30f, 1e-20f, 1.0f},
        {1, 0, 1e-40f, 1e-30f, 1.0f},      {1000, 0, 1.0f, 1e-4f, kNaN},    {1000, 0, 1.0f, 1e-4f, -kNaN},
        {1000, 0, 1.0f, 1e-4f, kInf},      {0, 0, 1.0f, 1e-4f, -kInf},      {500, 600, 1.0f, 1e-4f, kInf},
        {1000, 0, 1.0f, 1e-4f, 3e38f},     {1000, 0, 1.0f, 1e-4f, -1e-40f}, {10, 0, 1.0f, 0.1f, 0.0f},
    };
    std::mt19937 rng(31);
    SingleLogFrame frame;
    // Blocks of 1024 elements: every 64th, 16th, 3rd and 2nd element unusual.
    for (const int every : {64, 16, 3, 2, 64})
        for (int k = 0; k < 1024; ++k) {
            if (k % every == 0) {
                const Unusual& u = unusual[rng() % std::size(unusual)];
                frame.input.push_back(u.x);
                frame.dark.push_back(u.dark);
                frame.gain.push_back(u.gain);
                frame.factor.push_back(u.factor);
                frame.stored.push_back(u.stored);
            } else {
                frame.input.push_back(1 + rng() % 65535);
                frame.dark.push_back(static_cast<int32_t>(rng() % 200));
                frame.gain.push_back(std::uniform_real_distribution<float>(0.8f, 1.25f)(rng));
                frame.factor.push_back(std::uniform_real_distribution<float>(1e-5f, 1e-4f)(rng));
                frame.stored.push_back(std::uniform_real_distribution<float>(-5.0f, 5.0f)(rng));
            }
        }
    frame.input.resize(frame.input.size() - 3);  // and a tail for the plain loop
    for (const bool sixteenBit : {false, true})
        for (const uint32_t flags : {0u, uint32_t{KX_ONLINE_DARK | KX_ONLINE_GAIN}})
            for (const uint32_t counter : {1u, 2u}) {
                frame.sixteenBit = sixteenBit;
                expectSingleLogAsScalar(GetParam(), frame, flags, counter,
                                        (std::string("flags ") + std::to_string(flags) + " counter " +
                                         std::to_string(counter) + (sixteenBit ? " U16" : " U32")).c_str());
            }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, OnlineElementPaths, ::testing::Values(KernelPath::Baseline, KernelPath::Avx2),
                         [](const ::testing::TestParamInfo<KernelPath>& param) {
                             return param.param == KernelPath::Avx2 ? std::string("Avx2") : std::string("Baseline");
                         });

#ifdef KX_X86
// The vector log10 of doubles before any rounding, against the library: the
// online logarithm settles a lane only when 2^14 ulps around it store alike,
// which needs this error far below that.
KX_TARGET_AVX2 void log10OfDoubles(const std::vector<double>& x, std::vector<double>& out)
{
    const kx::vector_log::CellRegisters tables = kx::vector_log::loadCellRegisters<kx::Log10Kind>();
    for (std::size_t k = 0; k + 4 <= x.size(); k += 4)
        _mm256_storeu_pd(out.data() + k,
                         kx::vector_log::logOfDoubles<kx::Log10Kind>(_mm256_loadu_pd(x.data() + k), tables));
}

// The single-precision estimate the integer outputs settle with, against
// the library over every binade of positive normal F32 values: its error
// must stay far inside the margin of 2^-14 it is settled with.
KX_TARGET_AVX2 void estimatesOf(const std::vector<float>& p, std::vector<float>& out)
{
    const kx::online::truncated_log::CellTables tables = kx::online::truncated_log::loadCellTables();
    for (std::size_t k = 0; k + 8 <= p.size(); k += 8)
        _mm256_storeu_ps(out.data() + k,
                         kx::online::truncated_log::estimateLog10(_mm256_loadu_ps(p.data() + k), tables));
}

TEST(TruncatedLogarithmEstimate, StaysFarInsideItsMargin)
{
    if (!kx::simd::kernelPathAvailable(KernelPath::Avx2)) GTEST_SKIP() << "this CPU cannot run AVX2";
    std::mt19937 rng(11);
    std::vector<float> p;
    for (int k = 0; k < 1 << 20; ++k)  // random patterns of every normal binade
        p.push_back(std::bit_cast<float>(static_cast<uint32_t>(0x00800000u + rng() % 0x7f000000u)));
    for (uint32_t bits = 0x3f000000u; bits < 0x40000000u; bits += 61)  // every cell, densely
        p.push_back(std::bit_cast<float>(bits));
    for (float extreme : {std::numeric_limits<float>::min(), std::numeric_limits<float>::max(), 1.0f, 0.1f, 10.0f})
        p.push_back(extreme);
    while (p.size() % 8 != 0) p.push_back(1.0f);
    std::vector<float> estimate(p.size());
    estimatesOf(p, estimate);
    double worst = 0;
    for (std::size_t k = 0; k < p.size(); ++k)
        worst = std::max(worst, std::fabs(estimate[k] - std::log10(static_cast<double>(p[k]))));
    EXPECT_LT(worst, 0x1p-14 / 8);
}

// The product's float pair formed in float lanes, against the double
// product the plain loop forms: with a gain within 3.04 x 2^-48 of the high
// part (what the rows add to the pair logarithm's bound is computed from
// that), without one exactly the pair split from the double product.
struct PairOfEight {
    float high[8];
    float low[8];
    int32_t usable[8];
};

KX_TARGET_AVX2 PairOfEight directPairOfEight(const int32_t* v, const float* gain, const float* factor)
{
    const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
    const kx::online::vector_loop::DirectPair pair = gain != nullptr
                                                         ? kx::online::vector_loop::directPairOf<true>(values, gain, factor)
                                                         : kx::online::vector_loop::directPairOf<false>(values, nullptr, factor);
    PairOfEight out;
    _mm256_storeu_ps(out.high, pair.high);
    _mm256_storeu_ps(out.low, pair.low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.usable), pair.usable);
    return out;
}

KX_TARGET_AVX2 void splitPairOfEight(const double* p, float* high, float* low)
{
    const kx::online::vector_loop::SinglePair pair =
        kx::online::vector_loop::pairOf(_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4));
    _mm256_storeu_ps(high, pair.high);
    _mm256_storeu_ps(low, pair.low);
}

TEST(DirectProductPair, StaysWithinItsResidualOfTheDoubleProduct)
{
    if (!kx::simd::kernelPathAvailable(KernelPath::Avx2)) GTEST_SKIP() << "this CPU cannot run AVX2";
    std::mt19937 rng(41);
    // Factors with every significand bit random, over many binades, and
    // significands of all ones (the longest exact products).
    auto anyFloat = [&rng](int lowest, int highest) {
        const float m = std::bit_cast<float>(static_cast<uint32_t>(0x3f800000u | (rng() & 0x7fffffu)));
        return std::ldexp(m, lowest + static_cast<int>(rng() % static_cast<uint32_t>(highest - lowest + 1)));
    };
    const float allOnes = std::bit_cast<float>(0x3fffffffu);
    double worst = 0;
    int64_t used = 0;
    for (int round = 0; round < 200000; ++round) {
        int32_t v[8];
        float g[8], f[8];
        for (int lane = 0; lane < 8; ++lane) {
            const uint32_t kind = rng() % 4;
            v[lane] = kind == 0 ? static_cast<int32_t>(rng() % 256) + 1
                                : (kind == 1 ? (1 << 24) - static_cast<int32_t>(rng() % 1000)
                                             : static_cast<int32_t>(rng() % (1u << 24)) + 1);
            g[lane] = rng() % 8 == 0 ? allOnes : anyFloat(-30, 30);
            f[lane] = rng() % 8 == 0 ? std::ldexp(allOnes, -10) : anyFloat(-60, 20);
        }
        for (const bool withGain : {true, false}) {
            const PairOfEight pair = directPairOfEight(v, withGain ? g : nullptr, f);
            double p[8];
            for (int lane = 0; lane < 8; ++lane)
                p[lane] = (withGain ? static_cast<double>(v[lane]) * static_cast<double>(g[lane])
                                    : static_cast<double>(v[lane])) *
                          static_cast<double>(f[lane]);
            float splitHigh[8], splitLow[8];
            splitPairOfEight(p, splitHigh, splitLow);
            for (int lane = 0; lane < 8; ++lane) {
                if (pair.usable[lane] == 0) {
                    ASSERT_TRUE(std::isnan(pair.high[lane])) << p[lane];
                    continue;
                }
                ++used;
                const double high = pair.high[lane];
                ASSERT_LE(std::fabs(static_cast<double>(pair.low[lane])), 0x1p-24 * high);
                // p - high is exact (the two are within a factor of 2).
                const double residual = std::fabs((p[lane] - high) - static_cast<double>(pair.low[lane])) / high;
                if (withGain) {
                    worst = std::max(worst, residual);
                } else {
                    ASSERT_EQ(residual, 0.0) << v[lane] << " x " << f[lane];
                    ASSERT_EQ(std::bit_cast<uint32_t>(pair.high[lane]), std::bit_cast<uint32_t>(splitHigh[lane]));
                    ASSERT_EQ(std::bit_cast<uint32_t>(pair.low[lane]), std::bit_cast<uint32_t>(splitLow[lane]));
                }
            }
        }
    }
    EXPECT_GT(used, 1000000);
    EXPECT_LE(worst, 3.04 * 0x1p-48) << "worst residual 2^" << std::log2(worst);
    // And what the rows add to the pair bound covers it: in log10 the
    // residual beyond 2^-48 |H| is at most (3.04 - 1) 2^-48 / ln(10).
    EXPECT_LE((3.04 - 1.0) * 0x1p-48 / std::log(10.0) * (1 + 0x1p-22),
              static_cast<double>(kx::online::vector_loop::kDirectPairExtraLog10));

    // Lanes the pair does not serve: a positive one gets a NaN high (v x g
    // or the product below 2^-90, or beyond F32), a negative one keeps its
    // sign, 0 stays 0.
    const int32_t v[8] = {1, 1, 5, -7, 0, 3, 1 << 24, -(1 << 24)};
    const float g[8] = {1e-30f, 1.0f, 3e38f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    const float f[8] = {1e10f, 1e-28f, 1.0f, 1e-4f, 1e-4f, 1e-4f, 1e-4f, 1e-4f};
    const PairOfEight pair = directPairOfEight(v, g, f);
    const int32_t usable[8] = {0, 0, 0, 0, 0, -1, -1, 0};
    for (int lane = 0; lane < 8; ++lane) EXPECT_EQ(pair.usable[lane], usable[lane]) << lane;
    for (int lane : {0, 1, 2}) EXPECT_TRUE(std::isnan(pair.high[lane])) << lane;
    EXPECT_LT(pair.high[3], 0.0f);
    EXPECT_LT(pair.high[7], 0.0f);
    EXPECT_EQ(pair.high[4], 0.0f);
}

TEST(VectorLogarithmOfDoubles, StaysFarInsideTheSettlingMargin)
{
    if (!kx::simd::kernelPathAvailable(KernelPath::Avx2)) GTEST_SKIP() << "this CPU cannot run AVX2";
    std::mt19937_64 rng(7);
    std::vector<double> x;
    for (int k = 0; k < 400000; ++k) {  // every binade of the normal doubles
        const uint64_t bits = (uint64_t{1} << 52) + rng() % (uint64_t{0x7fe} << 52);
        x.push_back(std::bit_cast<double>(bits));
    }
    for (int k = 0; k < 400000; ++k)  // around 1, where the results are smallest
        x.push_back(1.0 + std::ldexp(static_cast<double>(static_cast<int64_t>(rng() % (1u << 24)) - (1 << 23)), -30));
    for (int k = 1; k <= 100000; ++k) x.push_back(k * 0.01000000022351741790771484375);  // camera value x F32 0.01
    while (x.size() % 4 != 0) x.push_back(1.0);
    std::vector<double> fast(x.size());
    log10OfDoubles(x, fast);
    int64_t worst = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double exact = std::log10(x[k]);
        if (fast[k] == exact) continue;
        ASSERT_EQ(fast[k] < 0, exact < 0) << x[k];
        const int64_t apart = std::bit_cast<int64_t>(fast[k]) - std::bit_cast<int64_t>(exact);
        worst = std::max(worst, apart < 0 ? -apart : apart);
    }
    EXPECT_LE(worst, (int64_t{1} << 14) / 4);
}
#endif

}  // namespace
