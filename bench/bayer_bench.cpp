// Typed Bayer interpolation of a 2048 x 2048 mosaic, 16- and 8-bit samples,
// each beside memcpy of the bytes it moves (samples read, pixels written).
#include <cstdint>
#include <random>
#include <vector>

#include "bench_support.h"
#include "framecalc.h"

namespace {

constexpr uint32_t kSide = 2048;
constexpr std::size_t kPixels = std::size_t{kSide} * kSide;

template <class Sample, auto Interpolate>
void interpolateMosaic(benchmark::State& state)
{
    std::mt19937 rng(1);
    std::vector<Sample> src(kPixels);
    // 12-bit data in 16-bit samples, as shift 4 expects; full range in 8 bits.
    const uint32_t mask = sizeof(Sample) == 2 ? 0xFFF : 0xFF;
    for (Sample& s : src) s = static_cast<Sample>(rng() & mask);
    std::vector<uint8_t> dst(3 * kPixels);
    KxdDataStruct s{src.data(), kSide, kSide, 0, 1, 0, 0, 0, 0};
    KxdDataStruct d{dst.data(), kSide, kSide, KXD_RGB24, 1, 0, 0, 0, 0};
    const uint16_t shift = sizeof(Sample) == 2 ? 4 : 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Interpolate(&d, &s, shift, 1.0, 1.1, 1.3, 16, 16, 16, 0, 1));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels) *
                            static_cast<int64_t>(sizeof(Sample) + 3));
}

void bayerInterpolateU16(benchmark::State& state) { interpolateMosaic<uint16_t, &MathBayerInterpolateU16>(state); }
void bayerInterpolateU8(benchmark::State& state) { interpolateMosaic<uint8_t, &MathBayerInterpolateU8>(state); }

// The anchor copies half the bytes, as it counts both its reads and its writes.
void memcpyOfBayerU16Bytes(benchmark::State& state) { kxbench::memcpyAnchor(state, kPixels * (2 + 3) / 2); }
void memcpyOfBayerU8Bytes(benchmark::State& state) { kxbench::memcpyAnchor(state, kPixels * (1 + 3) / 2); }

}  // namespace

BENCHMARK(bayerInterpolateU16)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyOfBayerU16Bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(bayerInterpolateU8)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyOfBayerU8Bytes)->Unit(benchmark::kMillisecond);
