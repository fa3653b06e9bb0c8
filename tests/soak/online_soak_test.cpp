// A long stream of camera frames through the online pipeline, as a host
// runs it for days: flags switched, references replaced, instances created
// and deleted. Results are checked against a small model after every run,
// and resident memory must stay flat. KX_SOAK_SECONDS bounds it (default 60).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "api/math_instance.h"
#include "framecalc.h"
#include "kx_test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KX_SANITIZED 1  // sanitizers keep freed memory in quarantine: resident size says nothing
#endif

namespace {

using kxtest::recordOf;

long residentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * 4;
}

double soakSeconds()
{
    const char* setting = std::getenv("KX_SOAK_SECONDS");
    return setting != nullptr ? std::atof(setting) : 60.0;
}

struct Frame {
    uint32_t width, height;
    std::vector<uint16_t> pixels;
};

// The expected F32 output of one summing run: each frame vertically flipped
// when asked, dark subtracted as a signed 32-bit value, multiplied by the
// gain in double, and summed with one rounding to F32 per frame.
std::vector<float> modelRun(const std::vector<Frame>& frames, bool flip, const int32_t* dark, const float* gain)
{
    const Frame& first = frames.front();
    std::vector<float> out(first.pixels.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        for (uint32_t r = 0; r < first.height; ++r) {
            for (uint32_t c = 0; c < first.width; ++c) {
                const uint32_t source = (flip ? first.height - 1 - r : r) * first.width + c;
                const std::size_t i = static_cast<std::size_t>(r) * first.width + c;
                double v = frames[f].pixels[source];
                if (dark != nullptr)
                    v = static_cast<int32_t>(static_cast<uint32_t>(frames[f].pixels[source]) -
                                             static_cast<uint32_t>(dark[i]));
                if (gain != nullptr) v = v * gain[i];
                out[i] = f == 0 ? static_cast<float>(v) : static_cast<float>(static_cast<double>(out[i]) + v);
            }
        }
    }
    return out;
}

constexpr KxDataCode kGainMaps[] = {KX_DATA_FLAT_BY_MEAN, KX_DATA_FLAT_BY_MAXIMUM, KX_DATA_FLAT_BY_MAXIMUM_2};

TEST(Soak, OnlineStreamWithChurnStaysCorrectAndFlat)
{
    std::mt19937 random(20261223);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(soakSeconds());
    long startKiB = 0;
    long runs = 0, frames = 0;
    while (std::chrono::steady_clock::now() < deadline || runs < 20) {
        // Some instances come and go around the one that processes.
        std::vector<uint32_t> bystanders(random() % 4);
        for (uint32_t& h : bystanders) ASSERT_EQ(MathCreate(0, 0x3000000, &h), KXE_SUCCESS);
        uint32_t h = 0;
        ASSERT_EQ(MathCreate(0, 0x3000000, &h), KXE_SUCCESS);

        const uint32_t width = 16 + random() % 97, height = 8 + random() % 61;
        const std::size_t n = static_cast<std::size_t>(width) * height;
        std::vector<uint16_t> darkField(n), flatField(n);
        for (auto& d : darkField) d = static_cast<uint16_t>(random() % 200);
        for (auto& f : flatField) f = static_cast<uint16_t>(random() % 4000);  // zeros give a zero gain
        KxdDataStruct darkRec = recordOf(darkField, KXD_U16, width, height);
        KxdDataStruct flatRec = recordOf(flatField, KXD_U16, width, height);

        const bool useDark = random() % 2, useGain = random() % 2, flip = random() % 2;
        const uint32_t frameCount = 1 + random() % 5;
        // References are replaced a few times; only the last ones count.
        for (uint32_t k = 0; k < 1 + random() % 3; ++k) {
            ASSERT_EQ(MathSetData(h, KX_DATA_DARK, &darkRec), KXE_SUCCESS);
            ASSERT_EQ(MathSetData(h, kGainMaps[random() % 3], &flatRec), KXE_SUCCESS);
            for (uint32_t b : bystanders) MathSetData(b, KX_DATA_LOG_FACTOR, &flatRec);
        }
        MathSetProcess(h, KX_STEP_DARK, useDark);
        MathSetProcess(h, KX_STEP_GAIN, useGain);
        MathSetProcess(h, KX_STEP_FLIP_VERTICAL, flip);
        MathSetProcess(h, KX_STEP_SUM, 1);
        MathSetConstant(h, KX_CONSTANT_FRAME_COUNT, frameCount);

        std::vector<uint16_t> camera(n);
        KxdDataStruct input = recordOf(camera, KXD_U16, width, height);
        ASSERT_EQ(MathSetData(h, KX_DATA_ONLINE_INPUT, &input), KXE_SUCCESS);
        std::vector<float> output(n, -1.0f);
        KxdDataStruct out = recordOf(output, KXD_F32, width, height);

        std::vector<Frame> written;
        for (uint32_t f = 0; f < frameCount; ++f) {
            for (auto& x : camera) x = static_cast<uint16_t>(random());
            written.push_back(Frame{width, height, camera});
            ASSERT_EQ(MathProcessData(h, &out), KXE_SUCCESS);
            ++frames;
        }
        const kx::MathInstance& instance = *kx::findInstance(h);
        const auto expected =
            modelRun(written, flip, useDark ? static_cast<const int32_t*>(instance.integerCopy->data) : nullptr,
                     useGain ? static_cast<const float*>(instance.reciprocalCopy->data) : nullptr);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_TRUE(kxtest::sameBits(output[i], expected[i])) << "run " << runs << " element " << i;

        ASSERT_EQ(MathDelete(h), KXE_SUCCESS);
        for (uint32_t b : bystanders) ASSERT_EQ(MathDelete(b), KXE_SUCCESS);
        if (++runs == 20) startKiB = residentKiB();  // after the allocator has warmed up
    }
    const long endKiB = residentKiB();
    std::printf("soak: %ld runs, %ld frames, resident %ld KiB -> %ld KiB\n", runs, frames, startKiB, endKiB);
#ifndef KX_SANITIZED
    EXPECT_LT(endKiB - startKiB, 4096) << "resident memory grew";
#endif
}

}  // namespace
