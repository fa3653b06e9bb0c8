// The series engine in-process: how many workers a series gets, frames read
// in order on one thread of their own, buffers that do not grow with the
// series, and a failure anywhere that stops every thread and comes back.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "host_error.h"
#include "host_fixtures.h"
#include "series_correction.h"
#include "usable_processors.h"

namespace {

using kxhost::Image;
using kxhost::SeriesPlan;
using kxhost::SeriesResources;

struct PlanCase {
    const char* name;
    unsigned threads;
    uint64_t budgetMiB;
    unsigned processors;
    std::size_t runs;
    SeriesPlan expected;
};

TEST(SeriesPlanTest, WorkersWithinRunsProcessorsAndBudget)
{
    // 10 MiB per worker (instance 6, frame 2, result 2), 8 MiB fixed.
    kxhost::SeriesFootprint footprint;
    footprint.frame = 2 << 20;
    footprint.result = 2 << 20;
    footprint.instance = 6 << 20;
    const PlanCase cases[] = {
        {"default grows up to the processors", 0, 1024, 6, 100, {1, 6, true, false}},
        {"never more than runs", 0, 1024, 6, 3, {1, 3, true, false}},
        {"one run, one worker", 0, 1024, 6, 1, {1, 1, false, false}},
        {"one processor", 0, 1024, 1, 100, {1, 1, false, false}},
        {"default within the budget", 0, 48, 15, 100, {1, 4, true, true}},
        {"asked for, all at once", 5, 1024, 2, 100, {5, 5, false, false}},
        {"asked for, at most runs", 8, 1024, 15, 2, {2, 2, false, false}},
        {"asked for, cut by the budget", 8, 38, 15, 100, {3, 3, false, true}},
        {"a budget below one worker still runs one", 4, 1, 15, 100, {1, 1, false, true}},
    };
    for (const PlanCase& c : cases) {
        SeriesResources resources;
        resources.threads = c.threads;
        resources.memoryBudget = c.budgetMiB << 20;
        resources.processors = c.processors;
        const SeriesPlan plan = kxhost::planSeries(resources, c.runs, footprint);
        EXPECT_EQ(plan.first, c.expected.first) << c.name;
        EXPECT_EQ(plan.most, c.expected.most) << c.name;
        EXPECT_EQ(plan.grows, c.expected.grows) << c.name;
        EXPECT_EQ(plan.limitedByBudget, c.expected.limitedByBudget) << c.name;
    }
}

#if defined(__linux__)
// taskset, a batch scheduler's cpuset: the default ceiling is what the mask
// allows, not the machine's core count.
TEST(UsableProcessorsTest, FollowsTheAffinityMask)
{
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
    int first = 0;
    while (!CPU_ISSET(first, &original)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const unsigned narrowed = kxhost::usableProcessors();
    ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);
    EXPECT_EQ(narrowed, 1U);
    EXPECT_LE(kxhost::usableProcessors(), static_cast<unsigned>(CPU_COUNT(&original)));
}
#endif

class SeriesEngineTest : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 24, kHeight = 10;

    static const kxhost::MathLayer& layer()
    {
        static const kxhost::MathLayer loaded = kxhost::loadMathLayer(KXHOST_LAYER_DIR);
        return loaded;
    }

    // Frame k, written into the buffer it is given when that has the right size.
    static void fill(std::size_t k, Image& frame)
    {
        if (frame.bytes.size() != std::size_t{kWidth} * kHeight * 2) frame = Image::blank(kWidth, kHeight, KXD_U16);
        const Image ramp = kxtest::rampFrame(kWidth, kHeight, static_cast<uint32_t>(100 + 37 * k), 3);
        std::memcpy(frame.bytes.data(), ramp.bytes.data(), ramp.bytes.size());
    }

    kxhost::CorrectionSteps sums(uint32_t frames)
    {
        steps_.dark = &dark_;
        steps_.sumFrames = frames;
        steps_.outputType = KXD_F64;
        return steps_;
    }

    std::vector<std::vector<unsigned char>> resultsOn(unsigned threads, std::size_t count, uint32_t sum)
    {
        SeriesResources resources;
        resources.threads = threads;
        kxhost::SeriesCorrector corrector(layer(), sums(sum), kWidth, kHeight, KXD_U16, resources);
        std::vector<std::vector<unsigned char>> results;
        corrector.run(count, fill, [&](std::size_t k, const Image& result) {
            EXPECT_EQ(k, results.size());
            results.push_back(result.bytes);
        });
        return results;
    }

    Image dark_ = kxtest::rampFrame(kWidth, kHeight, 20, 1);
    kxhost::CorrectionSteps steps_;
};

// Sums of 3 on four workers take their frames from one reader: each worker's
// frames arrive in order although the reader runs ahead of all of them.
TEST_F(SeriesEngineTest, ReaderHandsFramesInOrderToEveryWorker)
{
    std::mutex mutex;
    std::vector<std::size_t> order;
    std::set<std::thread::id> readers;
    const kxhost::FrameSource recording = [&](std::size_t k, Image& frame) {
        {
            std::lock_guard lock(mutex);
            order.push_back(k);
            readers.insert(std::this_thread::get_id());
        }
        fill(k, frame);
    };
    SeriesResources resources;
    resources.threads = 4;
    kxhost::SeriesCorrector corrector(layer(), sums(3), kWidth, kHeight, KXD_U16, resources);
    std::vector<std::vector<unsigned char>> results;
    const kxhost::SeriesOutcome outcome =
        corrector.run(50, recording, [&](std::size_t, const Image& result) { results.push_back(result.bytes); });

    EXPECT_EQ(outcome.workers, 4U);
    EXPECT_EQ(outcome.results, 17U);
    EXPECT_EQ(outcome.framesInLastResult, 2U);
    ASSERT_EQ(order.size(), 50U);
    for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], k);
    ASSERT_EQ(readers.size(), 1U);
    EXPECT_NE(*readers.begin(), std::this_thread::get_id());
    EXPECT_EQ(results, resultsOn(1, 50, 3));
}

// What is in flight is bounded by the workers, not the series: a source that
// reuses its buffers makes a handful whatever the length, and the results
// come in a handful of images too.
TEST_F(SeriesEngineTest, BuffersDoNotGrowWithTheSeries)
{
    for (const std::size_t count : {20, 400}) {
        std::set<const unsigned char*> frames, results;
        const kxhost::FrameSource counting = [&](std::size_t k, Image& frame) {
            fill(k, frame);
            frames.insert(frame.bytes.data());
        };
        SeriesResources resources;
        resources.threads = 3;
        kxhost::SeriesCorrector corrector(layer(), sums(1), kWidth, kHeight, KXD_U16, resources);
        corrector.run(count, counting, [&](std::size_t, const Image& result) { results.insert(result.bytes.data()); });
        EXPECT_LE(frames.size(), 3U + 2U) << count << " frames";
        EXPECT_LE(results.size(), 3U + 2U) << count << " frames";
    }
}

// A series whose correction is slower than its reading: by default the
// engine adds workers while it runs (making instances while the others wait
// outside the layer), and the results stay those of one thread.
TEST_F(SeriesEngineTest, DefaultGrowsWhileTheWorkersAreBehind)
{
    if (kxhost::usableProcessors() < 2) GTEST_SKIP() << "one processor: the default keeps one worker";
    constexpr uint32_t kSide = 512;
    const Image frame = kxtest::rampFrame(kSide, kSide, 100, 7);
    kxhost::CorrectionSteps steps;
    steps.logFactor = 0.5;
    steps.flipHorizontal = true;
    steps.outputType = KXD_F64;
    // Reading is a copy into a reused buffer (the pre-steps turned the last frame in it),
    // far cheaper than the correction, so the reader is always ahead; the series lasts
    // several of the engine's 50 ms stretches.
    const kxhost::FrameSource source = [&](std::size_t k, Image& into) {
        if (into.bytes.size() != frame.bytes.size()) into = frame;
        std::memcpy(into.bytes.data(), frame.bytes.data(), frame.bytes.size());
        into.elements<uint16_t>()[k % 32] = static_cast<uint16_t>(k);
    };
    // The writer only sums each result's bits, so that it waits for the workers too.
    const auto resultsOf = [&](unsigned threads, unsigned& workers) {
        SeriesResources resources;
        resources.threads = threads;
        resources.memoryBudget = uint64_t{1} << 30;
        kxhost::SeriesCorrector corrector(layer(), steps, kSide, kSide, KXD_U16, resources);
        std::vector<uint64_t> sums;
        workers = corrector
                      .run(300, source,
                           [&](std::size_t, const Image& r) {
                               const auto* words = r.elements<uint64_t>();
                               uint64_t sum = 0;
                               for (std::size_t i = 0; i < r.elementCount(); ++i) sum = sum * 31 + words[i];
                               sums.push_back(sum);
                           })
                      .workers;
        return sums;
    };
    unsigned grown = 0, fixed = 0;
    const auto threaded = resultsOf(0, grown);
    EXPECT_GE(grown, 2U) << "the reader waited for one worker all along";
    EXPECT_TRUE(threaded == resultsOf(3, fixed));
}

struct FailureCase {
    const char* name;
    std::size_t failingFrame;   // the source throws there, or
    std::size_t failingResult;  // deliver throws there
};

// The first failure stops the reader and the workers (no thread left
// waiting: run returns) and is the one rethrown.
TEST_F(SeriesEngineTest, FailureAnywhereStopsEveryThread)
{
    const FailureCase cases[] = {
        {"source", 37, SIZE_MAX}, {"source at the first frame", 0, SIZE_MAX}, {"deliver", SIZE_MAX, 5}};
    for (const FailureCase& c : cases)
        for (const unsigned threads : {1U, 4U}) {
            const kxhost::FrameSource source = [&](std::size_t k, Image& frame) {
                if (k == c.failingFrame) throw std::runtime_error("frame failed");
                fill(k, frame);
            };
            SeriesResources resources;
            resources.threads = threads;
            kxhost::SeriesCorrector corrector(layer(), sums(1), kWidth, kHeight, KXD_U16, resources);
            std::size_t delivered = 0;
            try {
                corrector.run(200, source, [&](std::size_t k, const Image&) {
                    if (k == c.failingResult) throw std::runtime_error("result failed");
                    ++delivered;
                });
                ADD_FAILURE() << c.name << ": no failure came back";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), c.failingFrame != SIZE_MAX ? "frame failed" : "result failed") << c.name;
            }
            EXPECT_LE(delivered, std::min(c.failingFrame, c.failingResult)) << c.name << " on " << threads;
        }
}


// A frame whose buffer is shorter than its shape says is refused before the
// layer reads (and the pre-steps rearrange) the elements it lacks, on the
// series' path and on the copying one alike.
TEST_F(SeriesEngineTest, FrameBufferShorterThanItsShapeIsRefused)
{
    const kxhost::FrameSource shortened = [&](std::size_t k, Image& frame) {
        fill(k, frame);
        if (k == 3) frame.bytes.resize(frame.bytes.size() / 2);
    };
    kxhost::SeriesCorrector corrector(layer(), sums(1), kWidth, kHeight, KXD_U16);
    EXPECT_THROW(corrector.run(10, shortened, [](std::size_t, const Image&) {}), kxhost::HostError);

    kxhost::OnlineCorrection correction(layer(), sums(1), kWidth, kHeight, KXD_U16);
    Image frame;
    fill(0, frame);
    frame.bytes.pop_back();
    EXPECT_THROW(correction.process(frame), kxhost::HostError);
}

}  // namespace
