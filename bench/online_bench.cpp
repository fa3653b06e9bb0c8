// The general online step on a 2048 x 2048 U16 camera frame: dark + gain +
// sum into F32 (a later frame of a run, so it reads the running sum), and
// the plain copy into U16; each beside memcpy of the same traffic.
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "online/online_step.h"

namespace {

constexpr uint32_t kSide = 2048;
constexpr std::size_t kElements = std::size_t{kSide} * kSide;

KxdDataStruct recordOf(void* data, uint32_t type) { return KxdDataStruct{data, kSide, kSide, type, 1, 0, 0, 0, 0}; }

void darkGainSumIntoF32(benchmark::State& state)
{
    std::vector<uint16_t> camera(kElements, 1234);
    std::vector<int32_t> dark(kElements, 100);
    std::vector<float> gain(kElements, 1.25f);
    std::vector<float> sum(kElements, 0.0f);
    KxdDataStruct in = recordOf(camera.data(), KXD_U16);
    KxdDataStruct darkRec = recordOf(dark.data(), KXD_I32);
    KxdDataStruct gainRec = recordOf(gain.data(), KXD_F32);
    KxdDataStruct out = recordOf(sum.data(), KXD_F32);
    const kx::OnlineFrame frame{kx::kOnlineDark | kx::kOnlineGain | kx::kOnlineSum, &in, nullptr, &darkRec, &gainRec,
                                &out, 0.0, 0.0, 4, 2};
    for (auto _ : state) {
        benchmark::DoNotOptimize(kx::runGeneralStep(frame));
        benchmark::ClobberMemory();
    }
    // Reads 2 + 4 + 4 + 4 bytes and writes 4 per element.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kElements) * 18);
}

void plainCopyIntoU16(benchmark::State& state)
{
    std::vector<uint16_t> camera(kElements, 1234);
    std::vector<uint16_t> image(kElements);
    KxdDataStruct in = recordOf(camera.data(), KXD_U16);
    KxdDataStruct out = recordOf(image.data(), KXD_U16);
    const kx::OnlineFrame frame{0, &in, nullptr, nullptr, nullptr, &out, 0.0, 0.0, 1, 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(kx::runGeneralStep(frame));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kElements) * 4);
}

// memcpyAnchor counts its bytes twice (read and write): 9 bytes an element
// match the 18 of the summing step, 2 the 4 of the copy.
void memcpyOfDarkGainSumBytes(benchmark::State& state) { kxbench::memcpyAnchor(state, kElements * 9); }
void memcpyOfPlainCopyBytes(benchmark::State& state) { kxbench::memcpyAnchor(state, kElements * 2); }

}  // namespace

BENCHMARK(darkGainSumIntoF32)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyOfDarkGainSumBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(plainCopyIntoU16)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyOfPlainCopyBytes)->Unit(benchmark::kMillisecond);
