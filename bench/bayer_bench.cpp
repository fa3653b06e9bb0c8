// Typed Bayer interpolation of 8-bit and 12-bit-in-16-bit mosaics, with a
// colour transform that is not the identity (offsets and unequal gains).
#include <cstdint>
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
        benchmark::DoNotOptimize(Interpolate(&d, &s, shift, 1.0, 1.1, 1.3, 16, 16, 16, 0, 1));
        benchmark::ClobberMemory();
    }
}

const bool kRegistered = [] {
    kxbench::registerOp("bayer_u8", "ours", interpolateMosaic<uint8_t, &MathBayerInterpolateU8>);
    kxbench::registerOp("bayer_u16", "ours", interpolateMosaic<uint16_t, &MathBayerInterpolateU16>);
    return true;
}();

}  // namespace
