// The Bayer processes through the public entry points: the instance's
// constants reach the Bayer functions, and the source type picks the function.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bayer_model.h"
#include "framecalc.h"
#include "kx_test_support.h"
#include "pixel_buffer.h"

namespace {

using bayer_test::PixelBuffer;

// Both sizes are odd, so the frame ends in the middle of a 2 x 2 pattern tile in each direction.
constexpr uint32_t kW = 9, kH = 7;

// An instance set up for a Bayer process, released at the end of the test.
class BayerInstance {
public:
    // EXPECT is used because gtest's ASSERT macros return from the function and cannot be used in
    // a constructor. After a failed create the test carries on, already marked as failed.
    explicit BayerInstance(int32_t process)
    {
        EXPECT_EQ(MathCreate(0, 0x3000000, &handle_), KXE_SUCCESS);
        EXPECT_EQ(MathSetProcess(handle_, process, 0), KXE_SUCCESS);
    }
    ~BayerInstance() { MathDelete(handle_); }
    // A copy would hold the same handle, and both destructors would delete it.
    BayerInstance(const BayerInstance&) = delete;
    BayerInstance& operator=(const BayerInstance&) = delete;

    void set(int32_t code, double value) { EXPECT_EQ(MathSetConstant(handle_, code, value), KXE_SUCCESS); }
    // Binding the source must succeed even when its type or size is unsuitable; the code returned
    // is that of the processing step alone, for the test to judge.
    KxeErrorCode run(KxdDataStruct& source, KxdDataStruct& output)
    {
        EXPECT_EQ(MathSetData(handle_, 0, &source), KXE_SUCCESS);
        return MathProcessData(handle_, &output);
    }

private:
    uint32_t handle_ = 0;
};

// The Bayer constants and A as KX_PROCESS_BAYER_INTERPOLATE passes them on:
// A = 9.8 and 65545.2 both give shift 9 (truncated, low 16 bits), a green
// offset of -7.9 gives -7.
struct Constants {
    // The only member without a default, so Constants{a} sets it and leaves the rest as listed.
    double a;
    double redGain = 0.75, greenGain = 1.25, blueGain = 2.5;
    double redOffset = 300.4, greenOffset = -7.9, blueOffset = 1000.0;
    double reserved = 3.0;
    double pattern = KX_BAYER_BGGR;
};

// T has to be one of the five integer types below, as no branch returns a value for another.
template <class T>
KxeErrorCode callDirectly(KxdDataStruct* dst, KxdDataStruct* src)
{
    // 9.8 truncates to 9, and 65545 is 65536 + 9, whose low 16 bits are again 9.
    constexpr uint16_t shift = 9;
    // These literals are the members of Constants after conversion: the gains stay doubles, while
    // 300.4 becomes 300 and -7.9 becomes -7. A change in one place needs the same change in the
    // other.
    const auto run = [&](auto fn) { return fn(dst, src, shift, 0.75, 1.25, 2.5, 300, -7, 1000, 3, KX_BAYER_BGGR); };
    if constexpr (std::is_same_v<T, uint8_t>) return run(&MathBayerInterpolateU8);
    if constexpr (std::is_same_v<T, uint16_t>) return run(&MathBayerInterpolateU16);
    if constexpr (std::is_same_v<T, int16_t>) return run(&MathBayerInterpolateI16);
    if constexpr (std::is_same_v<T, uint32_t>) return run(&MathBayerInterpolateU32);
    if constexpr (std::is_same_v<T, int32_t>) return run(&MathBayerInterpolateI32);
}

// The type code has to describe T, because the process goes by the code while the direct call goes
// by T.
template <class T>
void expectInterpolateProcessMatchesDirectCall(uint32_t type, double a)
{
    SCOPED_TRACE("type " + std::to_string(type) + ", constant A " + std::to_string(a));
    // Seeding with the type code repeats the same samples on every run and for both values of A.
    std::mt19937 rng(type);
    std::vector<T> samples = bayer_model::randomSamples<T>(kW * kH, rng);
    KxdDataStruct src = kxtest::recordOf(samples, type, kW, kH);
    const Constants k{a};
    BayerInstance instance(KX_PROCESS_BAYER_INTERPOLATE);
    // This process takes its A from KX_CONSTANT_A_2001, the halving process from
    // KX_CONSTANT_A_2000.
    instance.set(KX_CONSTANT_A_2001, k.a);
    instance.set(KX_CONSTANT_RED_GAIN, k.redGain);
    instance.set(KX_CONSTANT_GREEN_GAIN, k.greenGain);
    instance.set(KX_CONSTANT_BLUE_GAIN, k.blueGain);
    instance.set(KX_CONSTANT_RED_OFFSET, k.redOffset);
    instance.set(KX_CONSTANT_GREEN_OFFSET, k.greenOffset);
    instance.set(KX_CONSTANT_BLUE_OFFSET, k.blueOffset);
    instance.set(KX_CONSTANT_BAYER_RESERVED, k.reserved);
    instance.set(KX_CONSTANT_BAYER_PATTERN, k.pattern);
    PixelBuffer viaProcess(kW * kH), direct(kW * kH);
    KxdDataStruct out = viaProcess.record(kW, kH);
    KxdDataStruct expected = direct.record();
    // ASSERT stops here on a failure, so the pixels are compared only when both calls succeeded.
    ASSERT_EQ(instance.run(src, out), KXE_SUCCESS);
    ASSERT_EQ(callDirectly<T>(&expected, &src), KXE_SUCCESS);
    EXPECT_EQ(viaProcess.pixels(), direct.pixels());
    EXPECT_TRUE(viaProcess.guardIntact());
}

TEST(BayerProcess, InterpolationPicksTheFunctionBySourceType)
{
    for (const double a : {9.8, 65545.2}) {
        expectInterpolateProcessMatchesDirectCall<uint8_t>(KXD_U8, a);
        expectInterpolateProcessMatchesDirectCall<uint16_t>(KXD_U16, a);
        expectInterpolateProcessMatchesDirectCall<int16_t>(KXD_I16, a);
        expectInterpolateProcessMatchesDirectCall<uint32_t>(KXD_U32, a);
        expectInterpolateProcessMatchesDirectCall<int32_t>(KXD_I32, a);
    }
}

TEST(BayerProcess, InterpolationOfOtherTypesWritesNothing)
{
    // Floating-point and signed 8-bit samples, the two colour formats, and two codes outside 1 to
    // 8.
    for (const uint32_t type : std::vector<uint32_t>{KXD_F32, KXD_F64, KXD_I8, KXD_RGB24, KXD_C24, 0, 9}) {
        SCOPED_TRACE("type " + std::to_string(type));
        std::vector<float> samples(kW * kH, 100.0f);
        // The same float buffer is relabelled with each code, so the type is the only thing that
        // varies.
        KxdDataStruct src = kxtest::recordOf(samples, type, kW, kH);
        BayerInstance instance(KX_PROCESS_BAYER_INTERPOLATE);
        // A valid pattern is set so that it cannot be the reason for an untouched output.
        instance.set(KX_CONSTANT_BAYER_PATTERN, KX_BAYER_RGGB);
        PixelBuffer out(kW * kH);
        KxdDataStruct dst = out.record(kW, kH);
        // An unsupported type is not an error here: the process reports success, and only the
        // untouched output shows that it did nothing.
        EXPECT_EQ(instance.run(src, dst), KXE_SUCCESS);
        EXPECT_TRUE(out.untouched());
    }
}

TEST(BayerProcess, InterpolationOfATooSmallSourceReportsNoData)
{
    std::vector<uint16_t> samples(8, 1);
    // Eight samples in a single row: a border row is interpolated together with the row next to
    // it, and here there is none.
    KxdDataStruct src = kxtest::recordOf(samples, KXD_U16, 8, 1);
    BayerInstance instance(KX_PROCESS_BAYER_INTERPOLATE);
    PixelBuffer out(8);
    KxdDataStruct dst = out.record(8, 1);
    EXPECT_EQ(instance.run(src, dst), KXE_NO_DATA);
    EXPECT_TRUE(out.untouched());
}

TEST(BayerProcess, SimpleHalvingUsesConstantAAsShift)
{
    std::mt19937 rng(5);
    // Each output pixel uses a 2 x 2 tile, so 9 x 7 pixels need 18 x 14 samples.
    std::vector<uint16_t> samples = bayer_model::randomSamples<uint16_t>(2 * kW * 2 * kH, rng);
    KxdDataStruct src = kxtest::recordOf(samples, KXD_U16, 2 * kW, 2 * kH);
    BayerInstance instance(KX_PROCESS_BAYER_SIMPLE);
    // 65540 is 65536 + 4, hence the shift of 4 in the direct call below.
    instance.set(KX_CONSTANT_A_2000, 65540.9);  // truncated to 65540, low 16 bits 4
    PixelBuffer viaProcess(kW * kH), direct(kW * kH);
    KxdDataStruct out = viaProcess.record(kW, kH);
    // Unlike in the interpolation test, the direct destination is given its shape as well.
    KxdDataStruct expected = direct.record(kW, kH);
    ASSERT_EQ(instance.run(src, out), KXE_SUCCESS);
    ASSERT_EQ(MathBayerSimple(&expected, &src, 4), KXE_SUCCESS);
    EXPECT_EQ(viaProcess.pixels(), direct.pixels());
    EXPECT_TRUE(viaProcess.guardIntact());
}

TEST(BayerProcess, SimpleHalvingReportsATooSmallSource)
{
    std::vector<uint16_t> samples(2 * kW * 2 * kH, 1);
    // The width is 17 where 9 output columns need 18. The buffer keeps its full size, so only the
    // record is too small.
    KxdDataStruct src = kxtest::recordOf(samples, KXD_U16, 2 * kW - 1, 2 * kH);
    BayerInstance instance(KX_PROCESS_BAYER_SIMPLE);
    PixelBuffer out(kW * kH);
    KxdDataStruct dst = out.record(kW, kH);
    // Halving reports a short source as a count mismatch, whereas interpolation reports its
    // one-row source as no data.
    EXPECT_EQ(instance.run(src, dst), KXE_COUNT_MISMATCH);
    EXPECT_TRUE(out.untouched());
}

}  // namespace
