#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "api/math_instance.h"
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

// While a call is inside an instance, every other call on it (from another
// thread, or a signal handler on this one) is refused with 8005 and changes
// nothing, MathDelete included; other instances are not held up.
TEST(Concurrency, ACallInsideAnInstanceHoldsOffEveryOtherCall)
{
    uint32_t h = 0, other = 0;
    ASSERT_EQ(MathCreate(0, 0, &h), KXE_SUCCESS);
    ASSERT_EQ(MathCreate(0, 0, &other), KXE_SUCCESS);
    std::vector<uint16_t> frame(16, 4);
    KxdDataStruct rec = recordOf(frame, KXD_U16);
    std::vector<float> out(16);
    KxdDataStruct outRec = recordOf(out, KXD_F32);
    {
        const kx::InstanceCall inside(h);
        ASSERT_TRUE(inside);
        const struct {
            const char* what;
            KxeErrorCode result;
        } refused[] = {
            {"MathReset", MathReset(h)},
            {"MathSetProcess", MathSetProcess(h, KX_STEP_DARK, 1)},
            {"MathSetConstant", MathSetConstant(h, KX_CONSTANT_A, 5.0)},
            {"MathSetData", MathSetData(h, KX_DATA_DARK, &rec)},
            {"MathProcessData", MathProcessData(h, &outRec)},
            {"MathDelete", MathDelete(h)},
        };
        for (const auto& c : refused) EXPECT_EQ(c.result, KXE_PROCESS_NOT_SUPPORTED) << c.what;
        EXPECT_EQ(inside->onlineFlags, 0u);
        EXPECT_EQ(inside->constantA, 0.0);
        EXPECT_EQ(inside->integerCopy, nullptr);
        EXPECT_EQ(inside->frameCounter, 0u);
        EXPECT_NE(kx::findInstance(h), nullptr) << "deleted while held";
        EXPECT_EQ(MathSetConstant(other, KX_CONSTANT_A, 5.0), KXE_SUCCESS);
    }
    EXPECT_EQ(MathSetData(h, KX_DATA_DARK, &rec), KXE_SUCCESS);
    EXPECT_EQ(MathDelete(h), KXE_SUCCESS);
    EXPECT_EQ(kx::findInstance(h), nullptr);
    EXPECT_EQ(MathDelete(other), KXE_SUCCESS);
}

// Two threads on one instance (which a host must not do): copies replaced on
// both at once are never freed twice or read after their release; each call
// either runs or is refused.
TEST(Concurrency, TwoThreadsOnOneInstanceCannotCorruptIt)
{
    uint32_t h = 0;
    ASSERT_EQ(MathCreate(0, 0, &h), KXE_SUCCESS);
    std::vector<uint16_t> frame(256 * 64, 9), dark(256 * 64, 2);
    KxdDataStruct in = recordOf(frame, KXD_U16, 256, 64);
    KxdDataStruct darkRec = recordOf(dark, KXD_U16, 256, 64);
    MathSetData(h, KX_DATA_ONLINE_INPUT, &in);
    MathSetProcess(h, KX_STEP_DARK, 1);
    ASSERT_EQ(MathSetData(h, KX_DATA_DARK, &darkRec), KXE_SUCCESS);
    std::vector<int> unexpected(2, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::vector<float> out(256 * 64);
            KxdDataStruct outRec = recordOf(out, KXD_F32, 256, 64);
            for (int i = 0; i < 2000; ++i) {
                const KxeErrorCode set = MathSetData(h, KX_DATA_DARK, &darkRec);
                const KxeErrorCode run = MathProcessData(h, &outRec);
                for (KxeErrorCode rc : {set, run})
                    if (rc != KXE_SUCCESS && rc != KXE_PROCESS_NOT_SUPPORTED) ++unexpected[t];
                if (run == KXE_SUCCESS && out[256 * 64 - 1] != 7.0f) ++unexpected[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(unexpected, (std::vector<int>{0, 0}));
    EXPECT_EQ(MathDelete(h), KXE_SUCCESS);
}

}  // namespace
