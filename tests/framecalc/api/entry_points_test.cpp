#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/math_instance.h"
#include "framecalc.h"
#include "kx_test_support.h"

namespace {

class Instance : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MathCreate(0, 0x3000000, &handle), KXE_SUCCESS); }
    void TearDown() override { EXPECT_EQ(MathDelete(handle), KXE_SUCCESS); }
    kx::MathInstance& instance() { return *kx::findInstance(handle); }
    uint32_t handle = 0;
};

TEST(Device, ReportsOneDeviceAndTheVersion)
{
    uint32_t count = 0;
    EXPECT_EQ(GetDeviceCount(&count), KXE_SUCCESS);
    EXPECT_EQ(count, 1u);
    for (uint32_t device : {0u, 1u, 77u}) {
        char name[32];
        std::memset(name, 'x', sizeof(name));
        uint32_t id = 0, deviceClass = 0;
        EXPECT_EQ(GetDeviceID(name, &id, &deviceClass, device), KXE_SUCCESS);
        EXPECT_STREQ(name, "General and Online Math");
        EXPECT_EQ(name[24], 'x');  // 24 bytes written, no more
        EXPECT_EQ(id, 0x3000000u);
        EXPECT_EQ(deviceClass, 6u);
    }
    uint32_t v[4] = {9, 9, 9, 9};
    EXPECT_EQ(MathVerOfDLL(123, &v[0], &v[1], &v[2], &v[3]), KXE_SUCCESS);
    EXPECT_EQ(std::vector<uint32_t>(v, v + 4), (std::vector<uint32_t>{3, 1, 1, 0}));
}

TEST_F(Instance, ProcessCodesStoredAcceptedOrRefused)
{
    const struct { int32_t code; KxeErrorCode rc; int32_t stored; } cases[] = {
        {1, KXE_SUCCESS, 1},       {4, KXE_SUCCESS, 4},       {5, KXE_SUCCESS, 5},       {9, KXE_SUCCESS, 9},
        {256, KXE_SUCCESS, 256},   {500, KXE_SUCCESS, 500},   {509, KXE_SUCCESS, 509},   {2000, KXE_SUCCESS, 2000},
        {2001, KXE_SUCCESS, 2001}, {2002, KXE_SUCCESS, 2002}, {9000, KXE_SUCCESS, 9000},
        {7, KXE_PROCESS_NOT_SUPPORTED, 9000},    {0, KXE_PROCESS_NOT_SUPPORTED, 9000},
        {-1, KXE_PROCESS_NOT_SUPPORTED, 9000},   {10, KXE_PROCESS_NOT_SUPPORTED, 9000},
        {255, KXE_PROCESS_NOT_SUPPORTED, 9000},  {257, KXE_PROCESS_NOT_SUPPORTED, 9000},
        {499, KXE_PROCESS_NOT_SUPPORTED, 9000},  {510, KXE_PROCESS_NOT_SUPPORTED, 9000},
        {1999, KXE_PROCESS_NOT_SUPPORTED, 9000}, {2003, KXE_PROCESS_NOT_SUPPORTED, 9000},
        {8999, KXE_PROCESS_NOT_SUPPORTED, 9000}, {9010, KXE_PROCESS_NOT_SUPPORTED, 9000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MathSetProcess(handle, c.code, 0), c.rc) << c.code;
        EXPECT_EQ(instance().processCode, c.stored) << c.code;
    }
}

TEST_F(Instance, FlagCodesSwitchOneBitAndSelectOnlineProcessing)
{
    const struct { int32_t code; uint32_t bit; } flags[] = {
        {9001, 0x001}, {9002, 0x002}, {9003, 0x004}, {9004, 0x040}, {9005, 0x020},
        {9006, 0x080}, {9007, 0x010}, {9008, 0x008}, {9009, 0x100},
    };
    for (const auto& f : flags) {
        ASSERT_EQ(MathSetProcess(handle, 501, 0), KXE_SUCCESS);
        EXPECT_EQ(MathSetProcess(handle, f.code, 0x100 | 1), KXE_SUCCESS);  // low 8 bits non-zero: on
        EXPECT_EQ(instance().onlineFlags, f.bit) << f.code;
        EXPECT_EQ(instance().processCode, 9000);
        EXPECT_EQ(MathSetProcess(handle, f.code, 0x100), KXE_SUCCESS);  // low 8 bits zero: off
        EXPECT_EQ(instance().onlineFlags, 0u) << f.code;
        EXPECT_EQ(instance().processCode, 9000);
    }
    // Flags survive a switch to another process and apply again with 9000.
    MathSetProcess(handle, 9001, 1);
    MathSetProcess(handle, 509, 0);
    MathSetProcess(handle, 9000, 0);
    EXPECT_EQ(instance().onlineFlags, 0x001u);
}

TEST_F(Instance, FrameCounterClearedBySumCodeResetAndFrameCount)
{
    instance().frameCounter = 5;
    MathSetProcess(handle, 9001, 1);
    EXPECT_EQ(instance().frameCounter, 5u);  // other flag codes leave it
    MathSetProcess(handle, 9003, 1);
    EXPECT_EQ(instance().frameCounter, 0u);
    instance().frameCounter = 5;
    MathSetProcess(handle, 9003, 0);  // clearing the bit clears the counter too
    EXPECT_EQ(instance().frameCounter, 0u);
    instance().frameCounter = 5;
    EXPECT_EQ(MathReset(handle & 0xFF), KXE_SUCCESS);  // bare slot number names the same instance
    EXPECT_EQ(instance().frameCounter, 0u);
    instance().frameCounter = 5;
    MathSetConstant(handle, 9002, 3.9);
    EXPECT_EQ(instance().frameCount, 3u);
    EXPECT_EQ(instance().frameCounter, 0u);
}

TEST_F(Instance, ConstantsAndTheirTruncation)
{
    const struct { int32_t code; double value; } sets[] = {
        {2, 1.5}, {3, 2.5}, {9009, 0.5}, {9010, 0.25}, {9011, 2.0}, {9012, -7.9},
        {9013, 4294967297.0}, {9014, 1e30}, {9015, -2.7}, {9016, 65537.0},
    };
    for (const auto& s : sets) EXPECT_EQ(MathSetConstant(handle, s.code, s.value), KXE_SUCCESS);
    const kx::MathInstance& i = instance();
    EXPECT_EQ(i.constantA, 1.5);
    EXPECT_EQ(i.constantB, 2.5);
    EXPECT_EQ(i.bayer.redGain, 0.5);
    EXPECT_EQ(i.bayer.greenGain, 0.25);
    EXPECT_EQ(i.bayer.blueGain, 2.0);
    EXPECT_EQ(i.bayer.redOffset, -7);
    EXPECT_EQ(i.bayer.greenOffset, 1);  // low 32 bits
    EXPECT_EQ(i.bayer.blueOffset, 0);   // magnitude beyond 2^63 stores 0
    EXPECT_EQ(i.bayer.reserved, -2);
    EXPECT_EQ(i.bayer.pattern, 1);

    for (int32_t a : {4, 6, 2000, 2001, 2002}) {
        MathSetConstant(handle, a, a);
        EXPECT_EQ(instance().constantA, a);
    }
    for (int32_t b : {5, 7}) {
        MathSetConstant(handle, b, b);
        EXPECT_EQ(instance().constantB, b);
    }
    const kx::MathInstance before = instance();
    for (int32_t ignored : {0, 1, 8, 9008, 9017, -2})
        EXPECT_EQ(MathSetConstant(handle, ignored, 99.0), KXE_SUCCESS);
    EXPECT_EQ(std::memcmp(&before, &instance(), sizeof(before)), 0);

    MathSetConstant(handle, 9002, -1.0);  // low 32 bits: 0xFFFFFFFF
    EXPECT_EQ(instance().frameCount, 0xFFFFFFFFu);
}

// The counter counts every call, the step sees it after the increment, and
// it wraps at the frame count: 1, 2, 3, 1, 2, 3 for a count of 3.
TEST_F(Instance, FrameCounterCountsEveryCallAndWraps)
{
    std::vector<int16_t> data = {1};
    KxdDataStruct rec = kxtest::recordOf(data, KXD_I16);
    const struct { double count; std::vector<uint32_t> after; } cases[] = {
        {1, {0, 0, 0}},
        {3.9, {1, 2, 0, 1, 2, 0}},
        {0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        MathSetConstant(handle, 9002, c.count);
        for (uint32_t expected : c.after) {
            EXPECT_EQ(MathProcessData(handle, &rec), KXE_PROCESS_NOT_SUPPORTED);  // process code 0
            EXPECT_EQ(instance().frameCounter, expected);
        }
    }
    MathSetProcess(handle, 5, 0);
    EXPECT_EQ(MathProcessData(handle, &rec), KXE_PROCESS_NOT_SUPPORTED);
    MathSetProcess(handle, 2002, 0);
    EXPECT_EQ(MathProcessData(handle, &rec), KXE_PROCESS_NOT_SUPPORTED);
}

TEST_F(Instance, NullRecordIsRefusedWithoutCounting)
{
    MathSetConstant(handle, 9002, 5);
    EXPECT_EQ(MathProcessData(handle, nullptr), KXE_NO_DATA);
    EXPECT_EQ(instance().frameCounter, 0u);
    for (int32_t code : {9000, 9001, 9003, 9004, 9005, 9006, 9007})
        EXPECT_EQ(MathSetData(handle, code, nullptr), KXE_NO_DATA) << code;
    EXPECT_EQ(MathSetData(handle, 0, nullptr), KXE_SUCCESS);
    EXPECT_EQ(MathSetData(handle, 1, nullptr), KXE_SUCCESS);
    EXPECT_EQ(MathSetData(handle, 42, nullptr), KXE_SUCCESS);
}

TEST_F(Instance, MissingOperandsGiveNoData)
{
    std::vector<int16_t> out = {7};
    KxdDataStruct rec = kxtest::recordOf(out, KXD_I16);
    for (int32_t code : {256, 505, 509, 1, 3, 2000, 2001}) {
        MathSetProcess(handle, code, 0);
        EXPECT_EQ(MathProcessData(handle, &rec), KXE_NO_DATA) << code;
    }
    std::vector<int16_t> in = {1};
    KxdDataStruct operand = kxtest::recordOf(in, KXD_I16);
    MathSetData(handle, 0, &operand);
    MathSetProcess(handle, 2, 0);  // needs operand 1 as well
    EXPECT_EQ(MathProcessData(handle, &rec), KXE_NO_DATA);
    MathSetProcess(handle, 9000, 0);  // no online input
    EXPECT_EQ(MathProcessData(handle, &rec), KXE_NO_DATA);
    EXPECT_EQ(out[0], 7);
}

TEST_F(Instance, OnlineInputTypes)
{
    std::vector<uint8_t> bytes(12);
    for (uint32_t type : {KXD_U16, KXD_I16, KXD_U32, KXD_I32, KXD_U8, KXD_C24, KXD_RGB24}) {
        KxdDataStruct rec = kxtest::recordOf(bytes, type, 1);
        EXPECT_EQ(MathSetData(handle, 9004, &rec), KXE_SUCCESS) << type;
        EXPECT_EQ(instance().onlineInput, &rec);
    }
    KxdDataStruct kept = kxtest::recordOf(bytes, KXD_U16, 1);
    MathSetData(handle, 9004, &kept);
    for (uint32_t type : {4u, 5u, 1u, 9u, 0u, 14u}) {
        KxdDataStruct rec = kxtest::recordOf(bytes, type, 1);
        EXPECT_EQ(MathSetData(handle, 9004, &rec), KXE_ONLINE_TYPE_NOT_SUPPORTED) << type;
        EXPECT_EQ(instance().onlineInput, &kept);
    }
}

}  // namespace
