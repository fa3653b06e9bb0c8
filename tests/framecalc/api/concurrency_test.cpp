#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framecalc.h"
#include "kx_test_support.h"

namespace {

using kxtest::recordOf;

// Hosts may process distinct instances from several threads at once (not
// create or delete them meanwhile). Each thread owns one instance and its
// records; the ThreadSanitizer build proves the layer shares nothing else.
TEST(Concurrency, DistinctInstancesProcessInParallel)
{
    constexpr int kThreads = 6;
    std::vector<uint32_t> handles(kThreads);
    for (uint32_t& h : handles) ASSERT_EQ(MathCreate(0, 0, &h), KXE_SUCCESS);

    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const uint32_t h = handles[t];
            std::vector<uint16_t> frame(64 * 48, static_cast<uint16_t>(100 + t));
            std::vector<uint16_t> dark(64 * 48, 7);
            std::vector<float> out(64 * 48);
            KxdDataStruct in = recordOf(frame, KXD_U16, 64, 48);
            KxdDataStruct darkRec = recordOf(dark, KXD_U16, 64, 48);
            KxdDataStruct outRec = recordOf(out, KXD_F32, 64, 48);
            for (int i = 0; i < 200; ++i) {
                MathSetData(h, 0, &in);
                MathSetData(h, 1, &darkRec);
                MathSetData(h, 9004, &in);
                MathSetData(h, 9000, &darkRec);
                MathSetData(h, 9005, &darkRec);
                MathSetProcess(h, 503, 0);
                MathSetConstant(h, 2, 2.0);
                if (MathProcessData(h, &outRec) != KXE_SUCCESS || out[0] != 2.0f * (100 + t)) ++failures[t];
                MathSetProcess(h, 2, 0);  // two-image subtract
                MathProcessData(h, &outRec);
                MathSetProcess(h, 9001, 1);  // online dark subtraction
                MathProcessData(h, &outRec);
                MathSetProcess(h, 9001, 0);
                MathSetProcess(h, 2001, 0);  // Bayer interpolation into the (large enough) output buffer
                MathProcessData(h, &outRec);
                MathReset(h);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    for (uint32_t h : handles) EXPECT_EQ(MathDelete(h), KXE_SUCCESS);
}

}  // namespace
