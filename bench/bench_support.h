// Anchors for the benchmarks: memcpy of the bytes an operation moves.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace kxbench {

// Copies `bytes` bytes per iteration; the limit an operation of that traffic can reach.
inline void memcpyAnchor(benchmark::State& state, std::size_t bytes)
{
    std::vector<unsigned char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes) * 2);
}

}  // namespace kxbench
