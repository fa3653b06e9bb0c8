// Two-image arithmetic on 2048 x 2048 frames, each beside memcpy of the same
// traffic: U16 + U16 into F32 (8 bytes per element), F32 / F32 into F32 (12).
#include <cstdint>
#include <vector>

#include "arith2/two_image.h"
#include "bench_support.h"

namespace {

constexpr uint32_t kSide = 2048;
constexpr std::size_t kElements = std::size_t{kSide} * kSide;

template <class A, class B, class Dst>
void runTwoImageBench(benchmark::State& state, int32_t process, uint32_t aType, uint32_t bType, uint32_t dstType,
                      A aValue, B bValue)
{
    std::vector<A> a(kElements, aValue);
    std::vector<B> b(kElements, bValue);
    std::vector<Dst> dst(kElements);
    KxdDataStruct ra{a.data(), kSide, kSide, aType, 1, 0, 0, 0, 0};
    KxdDataStruct rb{b.data(), kSide, kSide, bType, 1, 0, 0, 0, 0};
    KxdDataStruct rd{dst.data(), kSide, kSide, dstType, 1, 0, 0, 0, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(kx::runTwoImage(process, rd, ra, rb));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kElements) *
                            static_cast<int64_t>(sizeof(A) + sizeof(B) + sizeof(Dst)));
}

void addU16U16IntoF32(benchmark::State& state)
{
    runTwoImageBench<uint16_t, uint16_t, float>(state, 1, KXD_U16, KXD_U16, KXD_F32, 1234, 4321);
}

void memcpyOfAddBytes(benchmark::State& state) { kxbench::memcpyAnchor(state, kElements * 4); }

void divideF32F32IntoF32(benchmark::State& state)
{
    runTwoImageBench<float, float, float>(state, 3, KXD_F32, KXD_F32, KXD_F32, 1234.5f, 3.25f);
}

void memcpyOfDivideBytes(benchmark::State& state) { kxbench::memcpyAnchor(state, kElements * 6); }

}  // namespace

BENCHMARK(addU16U16IntoF32)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyOfAddBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(divideF32F32IntoF32)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyOfDivideBytes)->Unit(benchmark::kMillisecond);
