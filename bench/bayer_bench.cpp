// The Bayer conversions. bayer_u8 and bayer_u16 are the single cases kept
// from before (8-bit and 12-bit-in-16-bit mosaics, offsets and unequal
// gains). The grids look for the worst case a camera can bring: every
// sample range a function may see, transforms from the identity to gains
// whose products round awkwardly, a negative offset, gain 0, shifts 0, 4, 8
// and the largest that still gives non-zero bytes, and the four patterns.
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "framecalc.h"

namespace {

template <class Sample, auto Interpolate>
void interpolateMosaic(benchmark::State& state, uint32_t side)
{
    const std::size_t n = std::size_t{side} * side;
    // 12-bit data in 16-bit samples, as shift 4 expects; full range in 8 bits.
    const double high = sizeof(Sample) == 2 ? 4096 : 256;
    std::vector<Sample> src = kxbench::randomFrame<Sample>(n, 0, high, 1);
    std::vector<uint8_t> dst(3 * n);
    KxdDataStruct s{src.data(), side, side, 0, 1, 0, 0, 0, 0};
    KxdDataStruct d{dst.data(), side, side, KXD_RGB24, 1, 0, 0, 0, 0};
    const uint16_t shift = sizeof(Sample) == 2 ? 4 : 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Interpolate(&d, &s, shift, 1.0, 1.1, 1.3, 16, 16, 16, 0, KX_BAYER_RGGB));
        benchmark::ClobberMemory();
    }
}

// A range of sample values, uniformly spread.
struct SampleRange {
    const char* name;
    double low;
    double high;  // inclusive

    // The largest shift that leaves the top of the range a non-zero byte.
    uint16_t largestShift() const { return static_cast<uint16_t>(std::floor(std::log2(high))); }
};

// Mosaics are made once per sample type, range and side and shared by
// every case that reads them.
template <class Sample>
const std::vector<Sample>& mosaicOf(const SampleRange& range, uint32_t side)
{
    static std::map<std::pair<std::string, uint32_t>, std::unique_ptr<std::vector<Sample>>> made;
    auto& slot = made[{range.name, side}];
    if (!slot) {
        // Truncated toward zero, [low, high + 1) gives low to high.
        slot = std::make_unique<std::vector<Sample>>(
            kxbench::randomFrame<Sample>(std::size_t{side} * side, range.low, range.high + 1.0, 7));
    }
    return *slot;
}

struct ColourCase {
    std::string name;
    double red, green, blue;
    int32_t redOffset, greenOffset, blueOffset;
    uint16_t shift;
};

// Gains whose products with many sample values fall close below integers,
// so that no short integer formula matches every value.
std::vector<ColourCase> colourCases(const SampleRange& range)
{
    const uint16_t top = range.largestShift();
    const auto negative = static_cast<int32_t>(-std::ceil((range.high - range.low + 1) / 8));
    std::vector<ColourCase> cases;
    for (const uint16_t shift : {uint16_t{0}, uint16_t{4}, uint16_t{8}, top}) {
        const std::string s = "_s" + std::to_string(shift);
        cases.push_back({"identity" + s, 1.0, 1.0, 1.0, 0, 0, 0, shift});
        cases.push_back({"mixed" + s, 0.7371, 1.1713, 1.5927, 16, 37, 5, shift});
    }
    cases.push_back({"negative_offset_s" + std::to_string(top), 0.6, 1.1, 0.9, negative, negative, negative, top});
    cases.push_back({"gain0", 0.0, 0.0, 0.0, 0, 0, 0, 0});
    return cases;
}

template <class Sample, auto Interpolate>
void registerTypedGrid(const char* op, const std::vector<SampleRange>& ranges)
{
    for (const uint32_t side : kxbench::kSides)
        for (const SampleRange& range : ranges)
            for (const ColourCase& c : colourCases(range))
                for (uint16_t pattern = KX_BAYER_RGGB; pattern <= KX_BAYER_GRBG; ++pattern) {
                    const std::string name = std::string(range.name) + "_" + c.name + "_p" + std::to_string(pattern);
                    kxbench::registerCase(op, "ours", side, name, [range, c, side, pattern](benchmark::State& state) {
                        const std::vector<Sample>& src = mosaicOf<Sample>(range, side);
                        std::vector<uint8_t> dst(3 * src.size());
                        KxdDataStruct s{const_cast<Sample*>(src.data()), side, side, 0, 1, 0, 0, 0, 0};
                        KxdDataStruct d{dst.data(), side, side, KXD_RGB24, 1, 0, 0, 0, 0};
                        for (auto _ : state) {
                            benchmark::DoNotOptimize(Interpolate(&d, &s, c.shift, c.red, c.green, c.blue, c.redOffset,
                                                                 c.greenOffset, c.blueOffset, 0, pattern));
                            benchmark::ClobberMemory();
                        }
                    });
                }
}

// The fixed-pattern functions and MathBayerSimple take only a shift.
template <class Sample, class Run>
void registerShiftGrid(const char* op, const std::vector<SampleRange>& ranges, bool shifts, Run run)
{
    for (const uint32_t side : kxbench::kSides)
        for (const SampleRange& range : ranges) {
            std::vector<uint16_t> list = {0};
            if (shifts) list = {0, 4, 8, range.largestShift()};
            for (const uint16_t shift : list) {
                const std::string name = std::string(range.name) + "_s" + std::to_string(shift);
                kxbench::registerCase(op, "ours", side, name, [range, side, shift, run](benchmark::State& state) {
                    const std::vector<Sample>& src = mosaicOf<Sample>(range, side);
                    std::vector<uint8_t> dst(3 * src.size());
                    for (auto _ : state) {
                        benchmark::DoNotOptimize(run(src, dst, side, shift));
                        benchmark::ClobberMemory();
                    }
                });
            }
        }
}

KxeErrorCode runFixedU16(const std::vector<uint16_t>& src, std::vector<uint8_t>& dst, uint32_t side, uint16_t shift)
{
    KxdDataStruct s{const_cast<uint16_t*>(src.data()), side, side, KXD_U16, 1, 0, 0, 0, 0};
    KxdDataStruct d{dst.data(), side, side, KXD_RGB24, 1, 0, 0, 0, 0};
    return MathBayerInterpolateU16Devevoze(&d, &s, shift);
}

KxeErrorCode runFixedU8(const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, uint32_t side, uint16_t)
{
    KxdDataStruct s{const_cast<uint8_t*>(src.data()), side, side, KXD_U8, 1, 0, 0, 0, 0};
    KxdDataStruct d{dst.data(), side, side, KXD_RGB24, 1, 0, 0, 0, 0};
    return MathBayerInterpolateU8xxx(&d, &s);
}

KxeErrorCode runFixedStrided(const std::vector<uint16_t>& src, std::vector<uint8_t>& dst, uint32_t side, uint16_t shift)
{
    return MathBayerInterpolate(reinterpret_cast<RGBTRIPLE*>(dst.data()), side, side, const_cast<uint16_t*>(src.data()),
                                side, 0, shift);
}

// Each 2 x 2 tile of the side x side frame becomes one pixel.
KxeErrorCode runSimple(const std::vector<uint16_t>& src, std::vector<uint8_t>& dst, uint32_t side, uint16_t shift)
{
    KxdDataStruct s{const_cast<uint16_t*>(src.data()), side, side, KXD_U16, 1, 0, 0, 0, 0};
    KxdDataStruct d{dst.data(), side / 2, side / 2, KXD_RGB24, 1, 0, 0, 0, 0};
    return MathBayerSimple(&d, &s, shift);
}

const std::vector<SampleRange> kEightBit = {{"8bit", 0, 255}};
const std::vector<SampleRange> kSixteenBit = {
    {"8bit", 0, 255}, {"12bit", 0, 4095}, {"14bit", 0, 16383}, {"16bit", 0, 65535}};
const std::vector<SampleRange> kSignedSixteenBit = {{"signed12", -2048, 2047}, {"signed16", -32768, 32767}};
const std::vector<SampleRange> kThirtyTwoBit = {{"24bit", 0, 16777215}, {"32bit", 0, 4294967295.0}};
const std::vector<SampleRange> kSignedThirtyTwoBit = {{"signed24", -8388608, 8388607},
                                                      {"signed32", -2147483648.0, 2147483647.0}};

const bool kRegistered = [] {
    kxbench::registerOp("bayer_u8", "ours", interpolateMosaic<uint8_t, &MathBayerInterpolateU8>);
    kxbench::registerOp("bayer_u16", "ours", interpolateMosaic<uint16_t, &MathBayerInterpolateU16>);
    registerTypedGrid<uint8_t, &MathBayerInterpolateU8>("bayer_grid_u8", kEightBit);
    registerTypedGrid<uint16_t, &MathBayerInterpolateU16>("bayer_grid_u16", kSixteenBit);
    registerTypedGrid<int16_t, &MathBayerInterpolateI16>("bayer_grid_i16", kSignedSixteenBit);
    registerTypedGrid<uint32_t, &MathBayerInterpolateU32>("bayer_grid_u32", kThirtyTwoBit);
    registerTypedGrid<int32_t, &MathBayerInterpolateI32>("bayer_grid_i32", kSignedThirtyTwoBit);
    registerShiftGrid<uint16_t>("bayer_fixed_u16", kSixteenBit, true, runFixedU16);
    registerShiftGrid<uint8_t>("bayer_fixed_u8", kEightBit, false, runFixedU8);
    registerShiftGrid<uint16_t>("bayer_fixed_strided", kSixteenBit, true, runFixedStrided);
    registerShiftGrid<uint16_t>("bayer_simple", kSixteenBit, true, runSimple);
    return true;
}();

}  // namespace
