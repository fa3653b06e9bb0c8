// Every specialised kernel family on every path this CPU runs, compared bit
// for bit (and by result code) with the scalar loops on the same inputs:
// NaN, infinities, signed zeros, subnormals, values at the 2^63 boundary,
// values that wrap in every integer width, and random values, at a length
// that leaves a tail after every vector width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "arith2/two_image.h"
#include "element_rules.h"
#include "kx_test_support.h"
#include "online/online_step.h"
#include "ops/single_image.h"
#include "simd/kernel_path.h"
#include "simd/kernel_path_override.h"

namespace {

using kx::simd::KernelPath;

constexpr uint32_t kLength = 203;  // 25 vectors of 8 and a tail of 3

// Element bytes of one record of any numeric type, built from values.
struct Frame {
    uint32_t type;
    std::vector<unsigned char> bytes;

    KxdDataStruct record() { return KxdDataStruct{bytes.data(), kLength, 1, type, 1, 0, 0, 0, 0}; }
};

std::vector<double> interestingValues(unsigned seed)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double two63 = 9223372036854775808.0;
    std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.99, -0.99,
                             std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                             inf, -inf, two63, -two63, std::nextafter(two63, 0.0), -std::nextafter(two63, 0.0),
                             127, 128, 255, 256, -129, 32767, 32768, 65535, 65536, -32769, 2147483647.0,
                             2147483648.0, 4294967295.0, 4294967296.0, -2147483648.0, -2147483649.0, 1e20, -1e20,
                             16777217.0, 3e38, 4e38, 1e-40, 1e-310, 300.7, 1000, 10, 100, 0.1, 1e-7};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> wide(-70000.0, 70000.0);
    std::uniform_real_distribution<double> exponent(-40.0, 40.0);
    while (v.size() < kLength) v.push_back(v.size() % 2 ? wide(rng) : std::pow(10.0, exponent(rng)));
    std::shuffle(v.begin() + 8, v.end(), rng);
    return v;
}

// Each value stored as the type stores a real: floats rounded, integers
// truncated and wrapped (0 for what truncation cannot hold).
template <class T>
void fill(Frame& frame, const std::vector<double>& values)
{
    frame.bytes.resize(kLength * sizeof(T));
    for (uint32_t k = 0; k < kLength; ++k) {
        T x;
        if constexpr (std::is_floating_point_v<T>) {
            x = static_cast<T>(values[k]);
        } else {
            const double r = values[k];
            const int64_t t = (r > -9223372036854775808.0 && r < 9223372036854775808.0) ? static_cast<int64_t>(r) : 0;
            x = static_cast<T>(static_cast<uint64_t>(t));
        }
        std::memcpy(frame.bytes.data() + k * sizeof(T), &x, sizeof(T));
    }
}

// mirrored: NaN and -NaN change places, so two operands meet NaNs of both signs.
Frame makeFrame(uint32_t type, unsigned seed, bool mirrored = false)
{
    Frame f{type, {}};
    std::vector<double> values = interestingValues(seed);
    if (mirrored) std::swap(values[11], values[12]);
    switch (type) {
    case KXD_I8: fill<int8_t>(f, values); break;
    case KXD_I16: fill<int16_t>(f, values); break;
    case KXD_I32: fill<int32_t>(f, values); break;
    case KXD_F32: fill<float>(f, values); break;
    case KXD_F64: fill<double>(f, values); break;
    case KXD_U8: fill<uint8_t>(f, values); break;
    case KXD_U16: fill<uint16_t>(f, values); break;
    default: fill<uint32_t>(f, values); break;
    }
    return f;
}

Frame outputFrame(uint32_t type)
{
    Frame f{type, std::vector<unsigned char>(kLength * kx::elementSize(type), 0xA5)};
    return f;
}

// Runs fn on the scalar path and on `path`, with fresh copies of the frames.
template <class Fn>
void expectSameOnPath(KernelPath path, Fn fn, const char* what)
{
    ASSERT_TRUE(kx::simd::forceKernelPathForTesting(KernelPath::Scalar));
    const auto [scalarCode, scalarBytes] = fn();
    ASSERT_TRUE(kx::simd::forceKernelPathForTesting(path));
    const auto [pathCode, pathBytes] = fn();
    kx::simd::clearKernelPathOverride();
    EXPECT_EQ(pathCode, scalarCode) << what;
    EXPECT_TRUE(pathBytes == scalarBytes) << what;
}

class KernelPaths : public ::testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override
    {
        if (!kx::simd::kernelPathAvailable(GetParam())) GTEST_SKIP() << "this CPU cannot run the path";
    }
    void TearDown() override { kx::simd::clearKernelPathOverride(); }
};

constexpr uint32_t kTypes[] = {KXD_I8, KXD_I16, KXD_I32, KXD_F32, KXD_F64, KXD_U8, KXD_U16, KXD_U32};

TEST_P(KernelPaths, SingleImageOperationsMatchScalarForEveryTypePair)
{
    // 1.25 is a single-precision constant (the F32 product shortcut), 1.7 is not.
    const std::vector<std::pair<int32_t, double>> operations = {
        {509, 0.0}, {501, 2.5}, {502, -1e10}, {503, 1.25}, {503, 1.7}, {503, -0.0},
        {503, std::numeric_limits<double>::quiet_NaN()}, {504, 3.0}, {504, 0.0}, {505, 0.0}, {506, 0.0}};
    for (const auto& [op, a] : operations)
        for (uint32_t srcType : kTypes)
            for (uint32_t dstType : kTypes) {
                const std::string what = "op " + std::to_string(op) + " A " + std::to_string(a) + " types " +
                                         std::to_string(srcType) + "->" + std::to_string(dstType);
                expectSameOnPath(GetParam(), [&, op = op, a = a] {
                    Frame src = makeFrame(srcType, 1);
                    Frame dst = outputFrame(dstType);
                    const KxeErrorCode code = kx::runSingleImage(op, dst.record(), src.record(), a, 0.0);
                    return std::make_pair(code, dst.bytes);
                }, what.c_str());
            }
}

TEST_P(KernelPaths, SingleImageInPlaceMatchesScalar)
{
    for (int32_t op : {503, 505, 506, 509})
        for (uint32_t type : kTypes)
            expectSameOnPath(GetParam(), [&] {
                Frame frame = makeFrame(type, 2);
                const KxeErrorCode code = kx::runSingleImage(op, frame.record(), frame.record(), 1.7, 0.0);
                return std::make_pair(code, frame.bytes);
            }, ("in place op " + std::to_string(op) + " type " + std::to_string(type)).c_str());
}

// The logarithms over a wide sweep of positive F32 values: every 2039th bit
// pattern from the smallest subnormal to the largest finite value.
TEST_P(KernelPaths, LogarithmsIntoSingleMatchScalarOverPositiveSingles)
{
    std::vector<float> values;
    for (uint32_t bits = 1; bits < 0x7f800000u; bits += 2039) {
        float v;
        std::memcpy(&v, &bits, 4);
        values.push_back(v);
    }
    for (int32_t op : {505, 506})
        expectSameOnPath(GetParam(), [&] {
            std::vector<float> src = values;
            std::vector<float> dst(values.size());
            const KxeErrorCode code =
                kx::runSingleImage(op, kxtest::recordOf(dst, KXD_F32), kxtest::recordOf(src, KXD_F32), 0.0, 0.0);
            std::vector<unsigned char> bytes(dst.size() * 4);
            std::memcpy(bytes.data(), dst.data(), bytes.size());
            return std::make_pair(code, bytes);
        }, op == 505 ? "log10" : "ln");
}

TEST_P(KernelPaths, TwoImageOperationsMatchScalarForEveryTypeTriple)
{
    for (int32_t process = 1; process <= 4; ++process)
        for (uint32_t aType : kTypes)
            for (uint32_t bType : kTypes)
                for (uint32_t dstType : kTypes) {
                    const std::string what = "process " + std::to_string(process) + " types " +
                                             std::to_string(aType) + "," + std::to_string(bType) + "->" +
                                             std::to_string(dstType);
                    expectSameOnPath(GetParam(), [&] {
                        Frame a = makeFrame(aType, 3);
                        Frame b = makeFrame(bType, 4, true);
                        Frame dst = outputFrame(dstType);
                        const KxeErrorCode code = kx::runTwoImage(process, dst.record(), a.record(), b.record());
                        return std::make_pair(code, dst.bytes);
                    }, what.c_str());
                }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, KernelPaths, ::testing::Values(KernelPath::Baseline, KernelPath::Avx2),
                         [](const ::testing::TestParamInfo<KernelPath>& param) {
                             return param.param == KernelPath::Avx2 ? std::string("Avx2") : std::string("Baseline");
                         });

TEST(KernelPathChoice, DetectedPathRunsOnThisCpuAndForcingAnUnavailablePathIsRefused)
{
    EXPECT_TRUE(kx::simd::kernelPathAvailable(kx::simd::activeKernelPath()));
    EXPECT_TRUE(kx::simd::kernelPathAvailable(KernelPath::Baseline));
    if (!kx::simd::kernelPathAvailable(KernelPath::Avx2)) {
        EXPECT_FALSE(kx::simd::forceKernelPathForTesting(KernelPath::Avx2));
    }
}

}  // namespace
