// Shared pieces of the benchmarks: the frame sizes, the operations measured
// with the bytes each reads and writes per element, and the two anchors that
// every operation is measured against on the same bytes.
//
// Names are "<operation>/<implementation>/<side>" with implementation one of
// ours, memcpy, stream, opencv; bench/render_results.py reads them
// from one run's JSON and forms the ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kxbench {

// Frames of 1024 x 1024 (in the last-level cache) and 4096 x 4096 (main memory).
inline constexpr std::array<uint32_t, 2> kSides = {1024, 4096};

// Bytes per element of each input read and of the output written.
struct OpShape {
    const char* name;
    std::vector<std::size_t> reads;
    std::size_t writes;
    // Frame samples per counted element: 4 where each output pixel comes
    // from a 2 x 2 tile.
    std::size_t samplesPerElement = 1;
};

// The operations of the performance table, in the order it lists them.
inline const std::vector<OpShape>& opShapes()
{
    static const std::vector<OpShape> shapes = {
        {"convert_u16_f32", {2}, 4},
        {"convert_u16_u8", {2}, 1},
        {"multiply_f32_f32", {4}, 4},
        {"log10_f32_f32", {4}, 4},
        {"ln_f32_f32", {4}, 4},
        // Values near 1 (flat-field ratios): most lanes near an F32 rounding boundary.
        {"log10_f32_f32_near_one", {4}, 4},
        {"ln_f32_f32_near_one", {4}, 4},
        {"add_u16_u16_f32", {2, 2}, 4},
        {"divide_f32_f32_f32", {4, 4}, 4},
        // Camera frame, dark frame, gain map and the running sum in; the sum out.
        {"online_dark_gain_sum_u16_f32", {2, 4, 4, 4}, 4},
        {"plain_copy_u16_u16", {2}, 2},
        // The frame turned in place in the camera buffer, then copied out.
        {"quarter_turn_u16", {2}, 4},
        // The quarter turn pre-step alone, per element width, in place.
        {"quarter_turn_w1", {1}, 1},
        {"quarter_turn_w2", {2}, 2},
        {"quarter_turn_w3", {3}, 3},
        {"quarter_turn_w4", {4}, 4},
        {"bayer_u8", {1}, 3},
        {"bayer_u16", {2}, 3},
        // The Bayer grids: each a set of cases named "<op>/ours/<side>/<case>",
        // reported by their worst and median case.
        {"bayer_grid_u8", {1}, 3},
        {"bayer_grid_u16", {2}, 3},
        {"bayer_grid_i16", {2}, 3},
        {"bayer_grid_u32", {4}, 3},
        {"bayer_grid_i32", {4}, 3},
        {"bayer_fixed_u16", {2}, 3},
        {"bayer_fixed_u8", {1}, 3},
        {"bayer_fixed_strided", {2}, 3},
        {"bayer_simple", {8}, 3, 4},
    };
    return shapes;
}

inline const OpShape& shapeOf(const std::string& name)
{
    for (const OpShape& s : opShapes())
        if (name == s.name) return s;
    std::abort();
}

inline std::size_t elementsOf(const OpShape& s, uint32_t side)
{
    return std::size_t{side} * side / s.samplesPerElement;
}

inline std::size_t bytesPerElement(const OpShape& s)
{
    std::size_t total = s.writes;
    for (std::size_t r : s.reads) total += r;
    return total;
}

// Every implementation reports the same logical bytes for an operation, so
// bytes per second compare like time.
inline void countBytes(benchmark::State& state, const OpShape& shape, uint32_t side)
{
    const std::size_t elements = elementsOf(shape, side);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(elements * bytesPerElement(shape)));
}

// Registers fn(state, side) for one frame size as "<op>/<impl>/<side>",
// counting the bytes of `shape`; minTime 0 keeps the run's own minimum.
inline void registerShaped(const std::string& op, const char* impl, const OpShape& shape, uint32_t side,
                           std::function<void(benchmark::State&, uint32_t)> fn, double minTime = 0.0)
{
    const std::string name = op + "/" + impl + "/" + std::to_string(side);
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [fn, side, shape](benchmark::State& state) {
        fn(state, side);
        countBytes(state, shape, side);
    });
    b->Unit(benchmark::kMillisecond);
    if (minTime > 0.0) b->MinTime(minTime);
}

// The stream pass over the bytes of `shape` (anchors_bench.cpp).
void streamAnchor(benchmark::State& state, const OpShape& shape, uint32_t side);

// Registers fn(state, side) once per frame size as "<op>/<impl>/<side>".
inline void registerOp(const char* op, const char* impl, std::function<void(benchmark::State&, uint32_t)> fn)
{
    for (uint32_t side : kSides) {
        const std::string name = std::string(op) + "/" + impl + "/" + std::to_string(side);
        benchmark::RegisterBenchmark(name.c_str(), [fn, side, op](benchmark::State& state) {
            fn(state, side);
            countBytes(state, shapeOf(op), side);
        })->Unit(benchmark::kMillisecond);
    }
}

// One case of a grid, "<op>/<impl>/<side>/<case>". Grids have hundreds of
// cases, so each runs for a short minimum time; the repetitions of a full
// run steady the median.
inline void registerCase(const char* op, const char* impl, uint32_t side, const std::string& caseName,
                         std::function<void(benchmark::State&)> fn)
{
    const std::string name = std::string(op) + "/" + impl + "/" + std::to_string(side) + "/" + caseName;
    benchmark::RegisterBenchmark(name.c_str(),
                                 [fn, side, op](benchmark::State& state) {
                                     fn(state);
                                     countBytes(state, shapeOf(op), side);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.05);
}

// Copies `bytes` bytes per iteration; the limit an operation of that traffic can reach.
inline void memcpyAnchor(benchmark::State& state, std::size_t bytes)
{
    std::vector<unsigned char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// Deterministic test frames.
template <class T>
std::vector<T> randomFrame(std::size_t count, double low, double high, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(low, high);
    std::vector<T> v(count);
    for (T& x : v) x = static_cast<T>(dist(rng));
    return v;
}

}  // namespace kxbench
