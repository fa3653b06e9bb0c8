// kxhost's series pipeline on 1, 2, 4, 8 and all usable cores, and by
// default (threads:0, as many as it finds help): frames per second of a
// series of 2048 x 2048 u16 camera frames, each worker with its own math
// instance, beside a stream triad on as many threads (the memory bus's
// limit on this machine, in the same run).
//
//   build/release/bin/kxhost_threads_bench --benchmark_repetitions=3
//
// dark_gain_log: dark, gain from a flat field and log10 into f32, the
// compute-bound case. dark_gain: dark and gain into f32, a few operations per
// 18 bytes moved (the frame copied in, 2 + 2; the layer reading it, 2, and
// its references, 4 + 4; the result written, 4), memory-bound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "math_layer.h"
#include "series_correction.h"
#include "usable_processors.h"

namespace {

using kxhost::Image;

constexpr uint32_t kSide = 2048;
constexpr std::size_t kSeriesFrames = 64;

// A camera frame of 12-bit samples with noise, a dark frame and a flat field.
struct CameraSeries {
    Image frame = Image::blank(kSide, kSide, KXD_U16);
    Image dark = Image::blank(kSide, kSide, KXD_U16);
    Image flat = Image::blank(kSide, kSide, KXD_U16);
    CameraSeries()
    {
        std::mt19937 random(2026);
        std::uniform_int_distribution<int> noise(0, 63);
        for (std::size_t i = 0; i < frame.elementCount(); ++i) {
            dark.elements<uint16_t>()[i] = static_cast<uint16_t>(180 + noise(random));
            flat.elements<uint16_t>()[i] = static_cast<uint16_t>(3000 + noise(random));
            frame.elements<uint16_t>()[i] = static_cast<uint16_t>(200 + (i * 7) % 3800 + noise(random));
        }
    }
};

const CameraSeries& cameraSeries()
{
    static const CameraSeries series;
    return series;
}

const kxhost::MathLayer& mathLayer()
{
    static const kxhost::MathLayer layer = kxhost::loadMathLayer(KXHOST_LAYER_DIR);
    return layer;
}

unsigned allCores() { return kxhost::usableProcessors(); }

void threadCounts(benchmark::internal::Benchmark* bench)
{
    std::vector<unsigned> counts = {1, 2, 4, 8, allCores()};
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    for (unsigned count : counts) bench->Arg(count);
}

void threadCountsAndDefault(benchmark::internal::Benchmark* bench)
{
    threadCounts(bench);
    bench->Arg(0);  // kxhost's default: starts at one and grows while more help
}

void seriesThroughput(benchmark::State& state, bool logarithm)
{
    const CameraSeries& camera = cameraSeries();
    kxhost::CorrectionSteps steps;
    steps.dark = &camera.dark;
    steps.flat = &camera.flat;
    if (logarithm) steps.logFactor = 0.001;
    steps.outputType = KXD_F32;
    // The instances and their reference copies are made once, as for a series of any length.
    kxhost::SeriesResources resources;
    resources.threads = static_cast<unsigned>(state.range(0));
    resources.memoryBudget = uint64_t{4} << 30;  // the thread counts themselves are measured here
    kxhost::SeriesCorrector corrector(mathLayer(), steps, kSide, kSide, KXD_U16, resources);
    // The copy stands for reading the frame, on kxhost's reader thread.
    const kxhost::FrameSource sameFrame = [&](std::size_t, Image& frame) { frame = camera.frame; };
    std::size_t frames = 0;
    unsigned workers = 0;
    for (auto _ : state) {
        const kxhost::SeriesOutcome outcome = corrector.run(
            kSeriesFrames, sameFrame, [](std::size_t, const Image& r) { benchmark::DoNotOptimize(r.bytes.data()); });
        frames += outcome.results;
        workers = std::max(workers, outcome.workers);
    }
    state.counters["workers"] = workers;
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    // Bytes moved per frame: the u16 frame copied in (read and written), the layer reading it with the i32
    // dark and f32 gain copies, the f32 output written.
    state.SetBytesProcessed(static_cast<int64_t>(frames) * kSide * kSide * (2 + 2 + 2 + 4 + 4 + 4));
}

void BM_dark_gain_log(benchmark::State& state) { seriesThroughput(state, true); }
void BM_dark_gain(benchmark::State& state) { seriesThroughput(state, false); }

// a = b + s * c over 3 x 128 MB (far beyond the caches) on the given number of threads: 24 bytes per element.
void BM_stream_triad(benchmark::State& state)
{
    constexpr std::size_t kElements = std::size_t{1} << 24;
    static std::vector<double> a(kElements, 0.0), b(kElements, 1.0), c(kElements, 2.0);
    const auto threads = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (std::size_t t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                const std::size_t begin = kElements * t / threads, end = kElements * (t + 1) / threads;
                for (std::size_t i = begin; i < end; ++i) a[i] = b[i] + 3.0 * c[i];
            });
        for (std::thread& thread : pool) thread.join();
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kElements * 24);
}

BENCHMARK(BM_dark_gain_log)->Apply(threadCountsAndDefault)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dark_gain)->Apply(threadCountsAndDefault)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stream_triad)->Apply(threadCounts)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
