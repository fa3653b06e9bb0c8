// Single-image conversion U16 -> F32 on a 2048 x 2048 frame, beside memcpy.
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "ops/single_image.h"

namespace {

constexpr uint32_t kSide = 2048;

void convertU16ToF32(benchmark::State& state)
{
    std::vector<uint16_t> src(kSide * kSide, 1234);
    std::vector<float> dst(kSide * kSide);
    KxdDataStruct s{src.data(), kSide, kSide, KXD_U16, 1, 0, 0, 0, 0};
    KxdDataStruct d{dst.data(), kSide, kSide, KXD_F32, 1, 0, 0, 0, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(kx::runSingleImage(kx::kOpConvert, d, s, 0.0, 0.0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * (2 + 4));
}

void memcpyOfConvertBytes(benchmark::State& state) { kxbench::memcpyAnchor(state, kSide * kSide * 3); }

}  // namespace

BENCHMARK(convertU16ToF32)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyOfConvertBytes)->Unit(benchmark::kMillisecond);
