// Every specialised kernel family on every path this CPU runs, compared bit
// for bit (and by result code) with the scalar loops on the same inputs:
// NaN, infinities, signed zeros, subnormals, values at the 2^63 boundary,
// values that wrap in every integer width, and random values, at a length
// that leaves a tail after every vector width.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <type_traits>
#include <vector>

#include "arith2/two_image.h"
#include "element_rules.h"
#include "framecalc.h"
#include "kx_test_support.h"
#include "online/online_frame.h"
#include "ops/single_image.h"
#include "ops/vector_log_avx2.h"
#include "simd/isa.h"
#include "simd/kernel_path.h"
#include "simd/kernel_path_override.h"

namespace {

using kx::simd::KernelPath;

// The same length also gives 50 vectors of 4 and a tail of 3, 12 of 16 and a tail of 11, and 6 of
// 32 and a tail of 11, so narrow element types reach their tail loops too.
constexpr uint32_t kLength = 203;  // 25 vectors of 8 and a tail of 3

// Element bytes of one record of any numeric type, built from values.
struct Frame {
    uint32_t type;
    // Holds kLength elements packed without gaps, in the layout that type names; fill sets the
    // size.
    std::vector<unsigned char> bytes;

    // The record borrows the pointer from bytes: it must not outlive the frame, and resizing bytes
    // makes it stale. It describes one row of kLength elements.
    KxdDataStruct record() { return KxdDataStruct{bytes.data(), kLength, 1, type, 1, 0, 0, 0, 0}; }
};

// The same seed gives the same values in the same order, which lets the scalar run and the path
// run rebuild equal inputs independently.
std::vector<double> interestingValues(unsigned seed)
{
    const double inf = std::numeric_limits<double>::infinity();
    // 2^63, the first double above the int64 range. Its lower neighbour, taken with nextafter
    // below, is 2^63 - 1024, the largest double an int64 can hold.
    const double two63 = 9223372036854775808.0;
    // The integers sit on either side of the 8, 16 and 32-bit limits. 16777217 is 2^24 + 1, which
    // F32 rounds to 16777216; 3e38 fits F32 while 4e38 is beyond its largest value; 1e-40 is
    // subnormal in F32, and 1e-310 is subnormal in F64 and becomes 0 in F32.
    std::vector<double> v = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             0.5,
                             -0.5,
                             1.5,
                             2.5,
                             -2.5,
                             0.99,
                             -0.99,
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             inf,
                             -inf,
                             two63,
                             -two63,
                             std::nextafter(two63, 0.0),
                             -std::nextafter(two63, 0.0),
                             127,
                             128,
                             255,
                             256,
                             -129,
                             32767,
                             32768,
                             65535,
                             65536,
                             -32769,
                             2147483647.0,
                             2147483648.0,
                             4294967295.0,
                             4294967296.0,
                             -2147483648.0,
                             -2147483649.0,
                             1e20,
                             -1e20,
                             16777217.0,
                             3e38,
                             4e38,
                             1e-40,
                             1e-310,
                             300.7,
                             1000,
                             10,
                             100,
                             0.1,
                             1e-7};
    std::mt19937 rng(seed);
    // A little wider than 16 bits on both sides, so some of these wrap in the 8 and 16-bit types
    // and others fit.
    std::uniform_real_distribution<double> wide(-70000.0, 70000.0);
    // Powers of ten from 1e-40 to 1e40 pass both ends of the F32 range. The filling loop takes one
    // of these at even positions, always positive, and a signed value from the wide range at odd
    // ones.
    std::uniform_real_distribution<double> exponent(-40.0, 40.0);
    while (v.size() < kLength) v.push_back(v.size() % 2 ? wide(rng) : std::pow(10.0, exponent(rng)));
    // The first eight values, 0.0 to 2.5, keep their places for every seed; only the order after
    // them depends on it.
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
            // Converting a double outside the target's range to an integer is undefined, so the
            // range is tested first; NaN fails both comparisons and gives 0. Leaving out -2^63
            // itself changes nothing for the types used here, because its low 32 bits are zero.
            const int64_t t = (r > -9223372036854775808.0 && r < 9223372036854775808.0) ? static_cast<int64_t>(r) : 0;
            // The step through uint64_t keeps the low bits of the two's complement value. So 300.7
            // becomes 300 and is stored as 44 in a U8, and -129 becomes 127 in an I8.
            x = static_cast<T>(static_cast<uint64_t>(t));
        }
        // Copied as bytes because the buffer is an array of unsigned char, not of T.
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
    // KXD_U32 arrives here, and so would any code without a case of its own: a new type needs its
    // own case, or its frame is filled with 4-byte integers.
    default: fill<uint32_t>(f, values); break;
    }
    return f;
}

Frame outputFrame(uint32_t type)
{
    // The 0xA5 filling makes a skipped element visible: if one path writes it and the other does
    // not, the bytes differ unless the right result happens to be 0xA5 throughout.
    Frame f{type, std::vector<unsigned char>(kLength * kx::elementSize(type), 0xA5)};
    return f;
}

// Runs fn on the scalar path and on `path`, with fresh copies of the frames.
template <class Fn>
void expectSameOnPath(KernelPath path, Fn fn, const char* what)
{
    // fn is called twice, so it must build all its data itself and depend on nothing the first
    // call changed. A failed ASSERT returns from this helper only: the caller's loops go on, and
    // an override left in force is removed by TearDown.
    ASSERT_TRUE(kx::simd::forceKernelPathForTesting(KernelPath::Scalar));
    const auto [scalarCode, scalarBytes] = fn();
    ASSERT_TRUE(kx::simd::forceKernelPathForTesting(path));
    const auto [pathCode, pathBytes] = fn();
    // Cleared before the comparisons, so that whatever runs next is back on the path the library
    // chooses.
    kx::simd::clearKernelPathOverride();
    EXPECT_EQ(pathCode, scalarCode) << what;
    // Bytes are compared, not numbers: 0.0 and -0.0 count as different, and two NaNs agree only if
    // sign and payload agree.
    EXPECT_TRUE(pathBytes == scalarBytes) << what;
}

// The parameter is the path under test; each test hands it to expectSameOnPath, which sets it
// against the scalar path.
class KernelPaths : public ::testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no instruction this CPU lacks is
        // reached; TearDown still runs.
        if (!kx::simd::kernelPathAvailable(GetParam())) GTEST_SKIP() << "this CPU cannot run the path";
    }
    // Catches the case where expectSameOnPath returned early with a path still forced, which would
    // otherwise carry over into the next test.
    void TearDown() override { kx::simd::clearKernelPathOverride(); }
};

// Every code listed here must be one that makeFrame fills with the matching element type, since
// output buffers are sized separately by kx::elementSize.
constexpr uint32_t kTypes[] = {KXD_I8, KXD_I16, KXD_I32, KXD_F32, KXD_F64, KXD_U8, KXD_U16, KXD_U32};

// Eleven operations over 64 type pairs make 704 comparisons, each running the operation twice.
TEST_P(KernelPaths, SingleImageOperationsMatchScalarForEveryTypePair)
{
    // 1.25 is a single-precision constant (the F32 product shortcut), 1.7 is not.
    const std::vector<std::pair<int32_t, double>> operations = {
        {KX_PROCESS_CONVERT, 0.0},
        {KX_PROCESS_ADD_CONSTANT, 2.5},
        {KX_PROCESS_SUBTRACT_CONSTANT, -1e10},
        {KX_PROCESS_MULTIPLY_CONSTANT, 1.25},
        {KX_PROCESS_MULTIPLY_CONSTANT, 1.7},
        {KX_PROCESS_MULTIPLY_CONSTANT, -0.0},
        {KX_PROCESS_MULTIPLY_CONSTANT, std::numeric_limits<double>::quiet_NaN()},
        {KX_PROCESS_DIVIDE_CONSTANT, 3.0},
        {KX_PROCESS_DIVIDE_CONSTANT, 0.0},
        {KX_PROCESS_LOG10, 0.0},
        {KX_PROCESS_LN, 0.0}};
    for (const auto& [op, a] : operations)
        for (uint32_t srcType : kTypes)
            for (uint32_t dstType : kTypes) {
                // std::to_string prints six decimals and keeps the sign of zero, so the cases
                // 1.25, 1.7 and -0.0 can be told apart in a failure message.
                const std::string what = "op " + std::to_string(op) + " A " + std::to_string(a) + " types " +
                                         std::to_string(srcType) + "->" + std::to_string(dstType);
                // The lambda takes op and a through init-captures because they are structured
                // bindings, which are not ordinary variables and cannot be captured directly
                // before C++20.
                expectSameOnPath(
                    GetParam(),
                    [&, op = op, a = a] {
                        // Built inside the lambda from a fixed seed, so the second run starts from
                        // the same source bytes even if the first run had altered its own.
                        Frame src = makeFrame(srcType, 1);
                        Frame dst = outputFrame(dstType);
                        const KxeErrorCode code = kx::runSingleImage(op, dst.record(), src.record(), a, 0.0);
                        return std::make_pair(code, dst.bytes);
                    },
                    what.c_str());
            }
}

// Source and destination are the same memory here, so a kernel that stores a result before it has
// loaded every input depending on that place would differ from the scalar loop.
TEST_P(KernelPaths, SingleImageInPlaceMatchesScalar)
{
    for (int32_t op : {KX_PROCESS_MULTIPLY_CONSTANT, KX_PROCESS_LOG10, KX_PROCESS_LN, KX_PROCESS_CONVERT})
        for (uint32_t type : kTypes)
            expectSameOnPath(
                GetParam(),
                [&] {
                    Frame frame = makeFrame(type, 2);
                    // Two records are made, but both point at the same bytes; the result is
                    // therefore read back from the frame that held the input.
                    const KxeErrorCode code = kx::runSingleImage(op, frame.record(), frame.record(), 1.7, 0.0);
                    return std::make_pair(code, frame.bytes);
                },
                ("in place op " + std::to_string(op) + " type " + std::to_string(type)).c_str());
}

// The logarithms over a wide sweep of positive F32 values: every 2039th bit
// pattern from the smallest subnormal to the largest finite value.
TEST_P(KernelPaths, LogarithmsIntoSingleMatchScalarOverPositiveSingles)
{
    std::vector<float> values;
    // The odd step changes the low mantissa bits from one value to the next, where a power of two
    // would hold them fixed. It gives 1,049,091 values, that is 131,136 vectors of 8 and a tail of
    // 3.
    for (uint32_t bits = 1; bits < 0x7f800000u; bits += 2039) {
        float v;
        std::memcpy(&v, &bits, 4);
        values.push_back(v);
    }
    for (int32_t op : {KX_PROCESS_LOG10, KX_PROCESS_LN})
        expectSameOnPath(
            GetParam(),
            [&] {
                std::vector<float> src = values;
                std::vector<float> dst(values.size());
                const KxeErrorCode code =
                    kx::runSingleImage(op, kxtest::recordOf(dst, KXD_F32), kxtest::recordOf(src, KXD_F32), 0.0, 0.0);
                // Turned into bytes so that the comparison is by bit pattern: comparing float
                // vectors would take 0.0 and -0.0 as equal and a NaN as different from itself.
                std::vector<unsigned char> bytes(dst.size() * 4);
                std::memcpy(bytes.data(), dst.data(), bytes.size());
                return std::make_pair(code, bytes);
            },
            op == KX_PROCESS_LOG10 ? "log10" : "ln");
}

#ifdef KX_X86
// The vectorised double logarithms, before rounding to F32, against the
// standard library: the exactness of the F32 results rests on this error
// being far below the midpoint guard.
KX_TARGET_AVX2 void fastLogarithms(const std::vector<float>& x, std::vector<double>& ln, std::vector<double>& log10)
{
    // Only whole groups of eight are computed, and a remainder would leave its outputs untouched,
    // so x must have a multiple of 8 values and both outputs at least as many. The function holds
    // AVX2 code: callers check kernelPathAvailable first.
    for (std::size_t k = 0; k + 8 <= x.size(); k += 8) {
        const __m256 v = _mm256_loadu_ps(x.data() + k);
        __m256d low, high;
        // Eight floats widen to two vectors of four doubles: low holds lanes 0 to 3 and high holds
        // lanes 4 to 7, hence the stores at k and k + 4.
        kx::vector_log::logarithmEightAvx2<kx::LnKind>(v, low, high);
        _mm256_storeu_pd(ln.data() + k, low);
        _mm256_storeu_pd(ln.data() + k + 4, high);
        kx::vector_log::logarithmEightAvx2<kx::Log10Kind>(v, low, high);
        _mm256_storeu_pd(log10.data() + k, low);
        _mm256_storeu_pd(log10.data() + k + 4, high);
    }
}

// Counts the doubles between a and b. For two values with the same sign bit, the bit patterns read
// as integers grow with the magnitude, so their difference is the number of steps: 1.0 and the
// next double above it are 1 apart.
int64_t ulpsApart(double a, double b)
{
    // Settles 0.0 against -0.0, whose patterns are far apart although the values are equal.
    if (a == b) return 0;
    // Across zero the pattern difference means nothing, so a wrong sign is reported as the largest
    // distance and fails any limit.
    if ((a < 0) != (b < 0)) return std::numeric_limits<int64_t>::max();
    int64_t ia, ib;
    std::memcpy(&ia, &a, 8);
    std::memcpy(&ib, &b, 8);
    return ia > ib ? ia - ib : ib - ia;
}

// Positive normal values: a stride over all of them, dense around 1 where
// results are smallest, and the integers a camera gives.
std::vector<float> logarithmSample()
{
    std::vector<float> x;
    // Starts at the smallest normal F32 and stops before infinity, so subnormals stay out of this
    // sample.
    for (uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 1021) {
        float v;
        std::memcpy(&v, &bits, 4);
        x.push_back(v);
    }
    // These patterns run from 0.6875 up to, but not including, 1.5. The logarithm crosses zero
    // inside that range, so a small absolute error there is a large one in ulps.
    for (uint32_t bits = 0x3f300000u; bits < 0x3fc00000u; bits += 3) {
        float v;
        std::memcpy(&v, &bits, 4);
        x.push_back(v);
    }
    for (int k = 1; k <= 65535; ++k) x.push_back(static_cast<float>(k));
    while (x.size() % 8 != 0) x.push_back(1.0f);
    // The three loops give 5,298,145 values, one more than a multiple of 8, so seven 1.0f are
    // appended. Without them the last value would never reach the vector code, and its
    // zero-initialised result would be compared with a real logarithm.
    return x;
}

TEST(VectorLogarithm, StaysFarInsideTheMidpointGuard)
{
    // Must come before fastLogarithms, whose AVX2 instructions would stop the process on a CPU
    // without them.
    if (!kx::simd::kernelPathAvailable(KernelPath::Avx2)) GTEST_SKIP() << "this CPU cannot run AVX2";
    const std::vector<float> x = logarithmSample();
    std::vector<double> ln(x.size()), log10(x.size());
    fastLogarithms(x, ln, log10);
    int64_t worstLn = 0, worstLog10 = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        // The argument is widened first because std::log of a float returns a float, which is too
        // coarse to measure an error in double ulps.
        worstLn = std::max(worstLn, ulpsApart(ln[k], std::log(static_cast<double>(x[k]))));
        worstLog10 = std::max(worstLog10, ulpsApart(log10[k], std::log10(static_cast<double>(x[k]))));
    }
    // Asking for a quarter of the guard leaves a fourfold margin for the F32 values that the
    // sample steps over.
    EXPECT_LE(worstLn, kx::vector_log::kMidpointGuardAvx2 / 4);
    EXPECT_LE(worstLog10, kx::vector_log::kMidpointGuardAvx2 / 4);
}

// The float-float lanes' pair H + L against the library, in units of the
// bound the table's script proves (its error sources, summed); and every
// lane the bound settles must hold the library's logarithm rounded to F32.
struct BoundCheck {
    // Taken over every lane, settled or not; a value below 1 means the bound held throughout.
    double worst = 0;  // of |H + L - log x| / bound
    long proven = 0;
    // Counts settled lanes only: an unsettled lane makes no claim about its result.
    long wrong = 0;
};

template <class Log>
KX_TARGET_AVX2 BoundCheck checkSingleBound(const std::vector<float>& x, double (*reference)(double))
{
    constexpr float cubeBound =
        std::is_same_v<Log, kx::Log10Kind> ? kx::vector_log::kSingleCubeBoundLog10 : kx::vector_log::kSingleCubeBoundLn;
    const kx::vector_log::SingleTables tables = kx::vector_log::loadSingleTables();
    BoundCheck check;
    for (std::size_t k = 0; k + 8 <= x.size(); k += 8) {
        __m256 unproven, cube, high, low;
        // Besides the rounded result, the call gives the mask of unsettled lanes and the parts
        // needed to recompute the bound outside the kernel: the cube term and the pair H and L.
        const __m256 result =
            kx::vector_log::singleLogEight<Log>(_mm256_loadu_ps(x.data() + k), tables, unproven, &cube, &high, &low);
        // _mm256_store_ps needs addresses aligned to 32 bytes. The input comes from a
        // std::vector<float>, which promises no such alignment, so it is read with the unaligned
        // load.
        alignas(32) float r[8], u[8], c[8], h[8], l[8];
        _mm256_store_ps(r, result);
        _mm256_store_ps(u, unproven);
        _mm256_store_ps(c, cube);
        _mm256_store_ps(h, high);
        _mm256_store_ps(l, low);
        for (int lane = 0; lane < 8; ++lane) {
            const double exact = reference(static_cast<double>(x[k + lane]));
            // The allowed error has one part that scales with H and one that scales with the cube
            // term, so it shrinks with the result instead of being a fixed width.
            const double bound = kx::vector_log::kSingleRelativeBound * std::fabs(double{h[lane]}) +
                                 cubeBound * std::fabs(double{c[lane]});
            // H and L are widened before they are added; a float sum would round away most of L,
            // which is the very part being measured.
            const double error = std::fabs(double{h[lane]} + double{l[lane]} - exact);
            // An exact lane is passed over, which avoids 0 / 0 when the bound is zero as well. A
            // nonzero error against a zero bound counts as 1e300, so the test fails instead of
            // dividing by zero.
            if (error > 0) check.worst = std::max(check.worst, bound > 0 ? error / bound : 1e300);
            // Tested by bits because the lane is a mask, not a number: as a float, a lane with
            // only its sign bit set would compare equal to 0.
            if (std::bit_cast<uint32_t>(u[lane]) != 0) continue;
            ++check.proven;
            if (r[lane] != static_cast<float>(exact)) ++check.wrong;
        }
    }
    return check;
}

TEST(VectorLogarithm, FloatFloatLanesStayWithinTheirBound)
{
    if (!kx::simd::kernelPathAvailable(KernelPath::Avx2)) GTEST_SKIP() << "this CPU cannot run AVX2";
    const std::vector<float> x = logarithmSample();
    const auto ln = checkSingleBound<kx::LnKind>(x, [](double v) { return std::log(v); });
    const auto log10 = checkSingleBound<kx::Log10Kind>(x, [](double v) { return std::log10(v); });
    EXPECT_LT(ln.worst, 1.0);
    EXPECT_LT(log10.worst, 1.0);
    EXPECT_EQ(ln.wrong, 0);
    EXPECT_EQ(log10.wrong, 0);
    // Nearly every lane is settled without the double lanes.
    EXPECT_GT(ln.proven, static_cast<long>(x.size() * 0.99));
    // With 5,298,152 sample values, at most 52,981 lanes may stay unsettled. The limit guards
    // against a kernel that is correct only because it settles almost nothing.
    EXPECT_GT(log10.proven, static_cast<long>(x.size() * 0.99));
    std::printf("worst error / bound: ln %.3f, log10 %.3f\n", ln.worst, log10.worst);
}
#endif

TEST_P(KernelPaths, TwoImageOperationsMatchScalarForEveryTypeTriple)
{
    // Stepping with ++ relies on the process codes from KX_PROCESS_ADD to KX_PROCESS_MULTIPLY
    // being consecutive. Each one is run for 512 type triples.
    for (int32_t process = KX_PROCESS_ADD; process <= KX_PROCESS_MULTIPLY; ++process)
        for (uint32_t aType : kTypes)
            for (uint32_t bType : kTypes)
                for (uint32_t dstType : kTypes) {
                    const std::string what = "process " + std::to_string(process) + " types " + std::to_string(aType) +
                                             "," + std::to_string(bType) + "->" + std::to_string(dstType);
                    expectSameOnPath(
                        GetParam(),
                        [&] {
                            Frame a = makeFrame(aType, 3);
                            Frame b = makeFrame(bType, 4, true);
                            Frame dst = outputFrame(dstType);
                            const KxeErrorCode code = kx::runTwoImage(process, dst.record(), a.record(), b.record());
                            return std::make_pair(code, dst.bytes);
                        },
                        what.c_str());
                }
}

// The general online step's element kernels: every combination of dark,
// gain, final step and frame mode into every output type, with dark
// elements at the int32 ends, gains and factors of every kind (NaN,
// infinities, zeros of both signs, subnormals) and outputs that already
// hold values of every kind for the add mode.
TEST_P(KernelPaths, OnlineElementKernelsMatchScalarForEveryCombination)
{
    // At most one final step is set at a time; 0 stands for none.
    const uint32_t finals[] = {0, KX_ONLINE_THRESHOLD, KX_ONLINE_LOG, KX_ONLINE_CLIP};
    for (uint32_t dark = 0; dark <= 1; ++dark)
        for (uint32_t gain = 0; gain <= 1; ++gain)
            for (uint32_t final : finals)
                for (uint32_t counter : {1u, 2u})
                    for (uint32_t dstType : kTypes) {
                        const uint32_t flags = (dark ? uint32_t{KX_ONLINE_DARK} : 0u) |
                                               (gain ? uint32_t{KX_ONLINE_GAIN} : 0u) | final | KX_ONLINE_SUM;
                        // Of the 256 combinations this drops the 64 with neither dark nor gain,
                        // which leaves 192.
                        if (!dark && !gain) continue;  // the plain copy, not an element kernel
                        const std::string what = "flags " + std::to_string(flags) + " counter " +
                                                 std::to_string(counter) + " output " + std::to_string(dstType);
                        expectSameOnPath(
                            GetParam(),
                            [&] {
                                Frame input = makeFrame(KXD_U16, 5);
                                Frame darkFrame = makeFrame(KXD_I32, 6);
                                Frame gainFrame = makeFrame(KXD_F32, 7);
                                Frame factorFrame = makeFrame(KXD_F32, 8, true);
                                // Filled with values and not with 0xA5 like the other outputs,
                                // because earlier contents of the output can be an input here.
                                Frame dst = makeFrame(dstType, 9);
                                // These are named variables because OnlineFrame is given their
                                // addresses: they must live until runOnlineFrame has returned.
                                KxdDataStruct in = input.record(), d = darkFrame.record(), g = gainFrame.record(),
                                              f = factorFrame.record(), out = dst.record();
                                // The members are set by position, with the factor record before
                                // dark and gain. All are passed as the same pointer type, so two
                                // swapped records would still compile.
                                const kx::online::OnlineFrame frame{flags, &in, &f, &d, &g, &out, 2.5, 1e4, 3, counter};
                                const KxeErrorCode code = kx::online::runOnlineFrame(frame);
                                return std::make_pair(code, dst.bytes);
                            },
                            what.c_str());
                    }
}

// Bayer mosaics of every sample type: samples over the whole range of the
// type, ends included, at sizes that leave runs and vector tails of every
// length, through transforms that take the table path, the wide-table
// fallback (shift 8 with unit gain over 16-bit values) and the degenerate
// gains.
template <class Sample>
std::vector<Sample> mosaicSamples(std::size_t count, unsigned seed)
{
    std::mt19937_64 rng(seed);
    // Drawn as int64_t because std::uniform_int_distribution is not defined for 8-bit types, and
    // int64_t covers the ends of both 32-bit types.
    std::uniform_int_distribution<int64_t> any(std::numeric_limits<Sample>::min(), std::numeric_limits<Sample>::max());
    std::uniform_int_distribution<int64_t> small(-40, 4200);
    std::vector<Sample> v(count);
    for (std::size_t k = 0; k < count; ++k) {
        // One sample in three comes from the whole range and the rest from -40 to 4200, since a
        // uniform draw over 32 bits would almost never give a small value.
        const int64_t x = k % 3 == 0 ? any(rng) : small(rng);
        // The maximum wins where both rules apply, as at k = 0 and k = 323 = 17 * 19. Other values
        // are clamped, not wrapped: in a U8 mosaic 4200 becomes 255 and -40 becomes 0.
        v[k] = k % 17 == 0   ? std::numeric_limits<Sample>::max()
               : k % 19 == 0 ? std::numeric_limits<Sample>::min()
                             : static_cast<Sample>(std::clamp<int64_t>(x, std::numeric_limits<Sample>::min(),
                                                                       std::numeric_limits<Sample>::max()));
    }
    return v;
}

struct BayerColours {
    uint16_t shift;
    double red, green, blue;
    int32_t redOffset, greenOffset, blueOffset;
};

// Sample must be the element type that Interpolate reads, because the compiler does not check one
// against the other. Each instantiation covers 8 sizes, 6 patterns and 6 colour sets, 288
// comparisons.
template <class Sample, auto Interpolate>
void expectBayerSameOnPath(KernelPath path)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Shift 35 is larger than the width of any sample type. The offset written -2147483647 - 1 is
    // the int32 minimum, spelled so because the literal 2147483648 does not fit an int.
    const std::vector<BayerColours> colours = {
        {4, 1.0, 1.1, 1.3, 16, 16, 16},     {0, 2.0, -0.5, nan, 0, -100, 70000},
        {8, 1.0, 1.0, 1.0, 0, 0, 0},        {35, 1e30, 0.9, 0.001, -5, 3, -2147483647 - 1},
        {3, 0.37, 4.0, 1.0, -300, 2000, 7}, {0, 1.0, 1.0, 1.0, -128, -64, -200}};
    // From the 2x2 mosaic up, the sizes mix odd and even widths and heights, narrow and wide rows,
    // and rows shorter than one vector of 8.
    const std::vector<std::pair<uint32_t, uint32_t>> sizes = {{2, 2},   {2, 7},   {9, 2},   {3, 3},
                                                              {35, 39}, {36, 40}, {300, 5}, {531, 4}};
    for (const auto& [w, h] : sizes)
        for (uint16_t pattern = 0; pattern <= 5; ++pattern)
            for (const BayerColours& c : colours) {
                const std::string what = "sample bytes " + std::to_string(sizeof(Sample)) + " size " +
                                         std::to_string(w) + "x" + std::to_string(h) + " pattern " +
                                         std::to_string(pattern) + " shift " + std::to_string(c.shift);
                expectSameOnPath(
                    path,
                    [&, w = w, h = h] {
                        // Every height is below 131, so w * 131 + h gives each size its own seed,
                        // while both runs of one case still get the same mosaic.
                        std::vector<Sample> samples = mosaicSamples<Sample>(std::size_t{w} * h, w * 131 + h);
                        // Three bytes for each RGB24 pixel, with no padding between rows.
                        std::vector<unsigned char> pixels(std::size_t{w} * h * 3, 0xA5);
                        // The record carries KXD_F64 for all five sample types, so the sample type
                        // is conveyed by the choice of entry point alone.
                        KxdDataStruct src = kxtest::recordOf(samples, KXD_F64, w, h);
                        KxdDataStruct dst{pixels.data(), w, h, KXD_RGB24, 1, 0, 0, 0, 0};
                        const KxeErrorCode code = Interpolate(&dst, &src, c.shift, c.red, c.green, c.blue, c.redOffset,
                                                              c.greenOffset, c.blueOffset, 0, pattern);
                        return std::make_pair(code, pixels);
                    },
                    what.c_str());
            }
}

TEST_P(KernelPaths, BayerInterpolationsMatchScalarForEveryTypeAndPattern)
{
    expectBayerSameOnPath<uint8_t, &MathBayerInterpolateU8>(GetParam());
    expectBayerSameOnPath<uint16_t, &MathBayerInterpolateU16>(GetParam());
    expectBayerSameOnPath<int16_t, &MathBayerInterpolateI16>(GetParam());
    expectBayerSameOnPath<uint32_t, &MathBayerInterpolateU32>(GetParam());
    expectBayerSameOnPath<int32_t, &MathBayerInterpolateI32>(GetParam());
}

// Scalar is not in the list because it is the reference that both of these paths are compared
// with.
INSTANTIATE_TEST_SUITE_P(EveryPath, KernelPaths, ::testing::Values(KernelPath::Baseline, KernelPath::Avx2),
                         [](const ::testing::TestParamInfo<KernelPath>& param) {
                             // GoogleTest needs a distinct name for each parameter. Any value
                             // other than Avx2 is named Baseline here, so a further path needs its
                             // own branch.
                             return param.param == KernelPath::Avx2 ? std::string("Avx2") : std::string("Baseline");
                         });

TEST(KernelPathChoice, DetectedPathRunsOnThisCpuAndForcingAnUnavailablePathIsRefused)
{
    EXPECT_TRUE(kx::simd::kernelPathAvailable(kx::simd::activeKernelPath()));
    // Baseline has to be available on every machine that runs the tests, unlike Avx2, which
    // depends on the CPU.
    EXPECT_TRUE(kx::simd::kernelPathAvailable(KernelPath::Baseline));
    if (!kx::simd::kernelPathAvailable(KernelPath::Avx2)) {
        // The refusal can be observed only on a CPU without AVX2; elsewhere the two checks above
        // are the whole test.
        EXPECT_FALSE(kx::simd::forceKernelPathForTesting(KernelPath::Avx2));
    }
}

}  // namespace
