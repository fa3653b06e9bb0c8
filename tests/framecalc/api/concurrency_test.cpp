#include <gtest/gtest.h>

#include <algorithm>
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
                MathSetData(h, KX_DATA_OPERAND0, &in);
                MathSetData(h, KX_DATA_OPERAND1, &darkRec);
                MathSetData(h, KX_DATA_ONLINE_INPUT, &in);
                MathSetData(h, KX_DATA_DARK, &darkRec);
                MathSetData(h, KX_DATA_FLAT_BY_MEAN, &darkRec);
                MathSetProcess(h, KX_PROCESS_MULTIPLY_CONSTANT, 0);
                MathSetConstant(h, KX_CONSTANT_A, 2.0);
                if (MathProcessData(h, &outRec) != KXE_SUCCESS || out[0] != 2.0f * (100 + t)) ++failures[t];
                MathSetProcess(h, KX_PROCESS_SUBTRACT, 0);
                MathProcessData(h, &outRec);
                MathSetProcess(h, KX_STEP_DARK, 1);
                MathProcessData(h, &outRec);
                MathSetProcess(h, KX_STEP_DARK, 0);
                MathSetProcess(h, KX_PROCESS_BAYER_INTERPOLATE, 0);  // into the (large enough) output buffer
                MathProcessData(h, &outRec);
                MathReset(h);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    for (uint32_t h : handles) EXPECT_EQ(MathDelete(h), KXE_SUCCESS);
}

// A host whose threads create and delete instances at once (which it should
// not) still never gets one slot handed to two threads: each thread's
// instance keeps the constant it set, and every slot comes back free.
TEST(Concurrency, CreatesAtOnceNeverShareASlot)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<float> in(4, 1.0f), out(4);
            KxdDataStruct inRec = recordOf(in, KXD_F32);
            KxdDataStruct outRec = recordOf(out, KXD_F32);
            for (int i = 0; i < kRounds; ++i) {
                uint32_t h = 0;
                if (MathCreate(0, 0, &h) != KXE_SUCCESS) {
                    ++failures[t];
                    continue;
                }
                MathSetData(h, KX_DATA_OPERAND0, &inRec);
                MathSetProcess(h, KX_PROCESS_ADD_CONSTANT, 0);
                MathSetConstant(h, KX_CONSTANT_A, static_cast<double>(t * 1000 + i));
                std::this_thread::yield();
                if (MathProcessData(h, &outRec) != KXE_SUCCESS || out[3] != static_cast<float>(t * 1000 + i + 1))
                    ++failures[t];
                MathDelete(h);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    uint32_t h = 0;
    ASSERT_EQ(MathCreate(0, 0, &h), KXE_SUCCESS);
    EXPECT_EQ(h, 0u) << "a slot stayed claimed";
    MathDelete(h);
}

}  // namespace
