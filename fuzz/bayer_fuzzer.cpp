// The Bayer functions on random sizes, samples and parameters. Every buffer
// is exactly as large as the call's contract asks (destinations hold the
// pixels the source describes), so any read or write past it is a finding.
#include <cstdint>
#include <limits>
#include <vector>

#include "framecalc.h"
#include "fuzz_input.h"

namespace {

using kxfuzz::FuzzInput;

// Zero, negative, huge and NaN gains stress the way back from a scaled sample to an integer: 1e300
// times any nonzero integer sample exceeds every integer type.
constexpr double kGains[] = {1.0, 0.0, 2.0, -1.0, 0.5, 1e300, std::numeric_limits<double>::quiet_NaN(), 3.0};
// The two extremes overflow an int32 sum as soon as a sample of the same sign is added.
constexpr int32_t kOffsets[] = {0, 1, -1, 255, 65535, INT32_MIN, INT32_MAX, 100};
// 31, 32 and 33 straddle the width of a 32-bit integer, where a plain C++ shift by 32 or more is
// undefined.
constexpr uint16_t kShifts[] = {0, 4, 8, 31, 32, 33, 65535, 12};
// The four patterns, then codes that name none (each such pixel repeats column 0).
constexpr uint16_t kPatterns[] = {KX_BAYER_RGGB, KX_BAYER_GBRG, KX_BAYER_BGGR, KX_BAYER_GRBG, 0, 5,
                                  65535,         KX_BAYER_GBRG};

// Stretches one 64-bit seed over the whole buffer, so a large image costs little fuzzer input. The
// seed is taken even when count is 0.
template <class Sample>
std::vector<Sample> samples(FuzzInput& in, std::size_t count)
{
    std::vector<Sample> values(count);
    const uint64_t seed = in.take<uint64_t>();
    // The unsigned product wraps and the cast keeps the low bits; k % 64 keeps the shift defined.
    // Seed 3 gives 3 + 3 = 6, then 6 + 1 = 7, then 9 + 0 = 9.
    for (std::size_t k = 0; k < count; ++k) values[k] = static_cast<Sample>(seed * (k + 1) + (seed >> (k % 64)));
    return values;
}

template <class Sample, class Fn>
void typed(FuzzInput& in, uint32_t width, uint32_t height, Fn fn)
{
    std::vector<Sample> src = samples<Sample>(in, static_cast<std::size_t>(width) * height);
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    // An empty vector's data() may or may not be null, so null is passed explicitly. The sample
    // type is carried by the pairing of Sample and fn in the switch, which must agree.
    KxdDataStruct s{src.empty() ? nullptr : src.data(), width, height, 0, 1, 0, 0, 0, 0};
    KxdDataStruct d{pixels.empty() ? nullptr : pixels.data(), 0, 0, KXD_RGB24, 1, 0, 0, 0, 0};
    fn(&d, &s, in.pick(kShifts), in.pick(kGains), in.pick(kGains), in.pick(kGains), in.pick(kOffsets),
       in.pick(kOffsets), in.pick(kOffsets), in.take<int16_t>(), in.pick(kPatterns));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const uint8_t which = in.byte() % 9;
    // Sizes run from 0 to 47, so empty images and single rows or columns are reached.
    const uint32_t width = in.byte() % 48;
    const uint32_t height = in.byte() % 48;
    switch (which) {
    case 0: typed<uint8_t>(in, width, height, MathBayerInterpolateU8); break;
    case 1: typed<uint16_t>(in, width, height, MathBayerInterpolateU16); break;
    case 2: typed<uint32_t>(in, width, height, MathBayerInterpolateU32); break;
    case 3: typed<int16_t>(in, width, height, MathBayerInterpolateI16); break;
    case 4: typed<int32_t>(in, width, height, MathBayerInterpolateI32); break;
    case 5: {
        // The destination is W x H; the source any size at all: the layer checks it.
        const uint32_t dstWidth = in.byte() % 24;
        const uint32_t dstHeight = in.byte() % 24;
        std::vector<uint16_t> src = samples<uint16_t>(in, static_cast<std::size_t>(width) * height);
        // Sized from the destination alone: a 10 x 10 source can meet a 23 x 23 destination, or
        // the reverse.
        std::vector<uint8_t> pixels(static_cast<std::size_t>(dstWidth) * dstHeight * 3);
        KxdDataStruct s{src.data(), width, height, KXD_U16, 1, 0, 0, 0, 0};
        KxdDataStruct d{pixels.data(), dstWidth, dstHeight, KXD_RGB24, 1, 0, 0, 0, 0};
        MathBayerSimple(&d, &s, in.pick(kShifts));
        break;
    }
    case 6: {
        std::vector<uint16_t> src = samples<uint16_t>(in, static_cast<std::size_t>(width) * height);
        std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
        KxdDataStruct s{src.data(), width, height, KXD_U16, 1, 0, 0, 0, 0};
        KxdDataStruct d{pixels.data(), 0, 0, KXD_RGB24, 1, 0, 0, 0, 0};
        MathBayerInterpolateU16Devevoze(&d, &s, in.pick(kShifts));
        break;
    }
    case 7: {
        std::vector<uint8_t> src = samples<uint8_t>(in, static_cast<std::size_t>(width) * height);
        std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
        KxdDataStruct s{src.data(), width, height, KXD_U8, 1, 0, 0, 0, 0};
        KxdDataStruct d{pixels.data(), 0, 0, KXD_RGB24, 1, 0, 0, 0, 0};
        MathBayerInterpolateU8xxx(&d, &s);
        break;
    }
    default: {
        // Rows `stride` samples apart: the buffer holds (height - 1) * stride + width samples.
        const uint32_t stride = width + in.byte() % 8;
        // The last row has no padding: width 5, stride 8 and height 3 give 2 * 8 + 5 = 21 samples.
        // Without the zero test, height - 1 would wrap to 4294967295.
        const std::size_t count = height == 0 ? 0 : static_cast<std::size_t>(height - 1) * stride + width;
        std::vector<uint16_t> src = samples<uint16_t>(in, count);
        std::vector<RGBTRIPLE> pixels(static_cast<std::size_t>(width) * height);
        MathBayerInterpolate(pixels.data(), width, height, src.data(), stride, in.take<uint32_t>(), in.pick(kShifts));
        break;
    }
    }
    // The calls' results are not examined; a finding shows as a crash or a sanitizer report.
    return 0;
}
