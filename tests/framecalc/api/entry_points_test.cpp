/*
 * Calls the exported math entry points as a host would, then looks up the instance behind the
 * handle to check stored state as well as return codes. The device tests need no instance, while
 * the fixture tests each work on a newly created one that is deleted afterwards. Control runs from
 * setting a process, constants and data records to processing a frame, and state set by one call
 * stays in the instance for the next, so the order of rows and calls matters in several tests. The
 * last three tests run the same operation twice, with separate buffers and with overlapping ones,
 * and require identical bytes or values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/math_instance.h"
#include "framecalc.h"
#include "kx_test_support.h"

namespace {

// Holds one instance per test. The lookup is repeated on each instance() call and its result is
// dereferenced unchecked, so it may be used only while the handle is live.
class Instance : public ::testing::Test {
protected:
    // The tag in the upper bits makes the handle differ from the bare slot number, so every
    // fixture test also exercises the masking of the handle. A failed create is fatal here and
    // keeps the test body from running.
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
    // The device number does not select anything: 0, 1 and 77 must all give the same answer,
    // although the count is one.
    for (uint32_t device : {0u, 1u, 77u}) {
        char name[32];
        // The filler makes an overrun visible. The name has 23 characters and a terminator,
        // filling indexes 0 to 23, so index 24 must still hold the filler.
        std::memset(name, 'x', sizeof(name));
        uint32_t id = 0, deviceClass = 0;
        EXPECT_EQ(GetDeviceID(name, &id, &deviceClass, device), KXE_SUCCESS);
        EXPECT_STREQ(name, "General and Online Math");
        EXPECT_EQ(name[24], 'x');  // 24 bytes written, no more
        EXPECT_EQ(id, 0x3000000u);
        EXPECT_EQ(deviceClass, 6u);
    }
    // Starting values that match none of the expected numbers, so a part left unwritten cannot
    // pass, not even the final 0.
    uint32_t v[4] = {9, 9, 9, 9};
    EXPECT_EQ(MathVerOfDLL(123, &v[0], &v[1], &v[2], &v[3]), KXE_SUCCESS);
    EXPECT_EQ(std::vector<uint32_t>(v, v + 4), (std::vector<uint32_t>{3, 1, 1, 0}));
}

// A host that passes no place for an answer gets a code, nothing is written,
// and MathCreate claims no slot it could never hand out.
TEST(Device, NullAnswerPointersAreRefusedAndWriteNothing)
{
    char name[32];
    uint32_t id = 7, deviceClass = 7, v[4] = {9, 9, 9, 9};
    std::memset(name, 'x', sizeof(name));
    // The calls run while this array is being initialised, so all of them are done before the
    // first check. Some rows pass one null among valid pointers: the valid ones must stay
    // unwritten too, which means that every pointer has to be checked before the first store.
    const struct {
        const char* what;
        KxeErrorCode result;
        KxeErrorCode expected;
    } cases[] = {
        {"GetDeviceCount", GetDeviceCount(nullptr), KXE_NO_DATA},
        {"GetDeviceID name", GetDeviceID(nullptr, &id, &deviceClass, 0), KXE_NO_NAME_BUFFER},
        {"GetDeviceID id", GetDeviceID(name, nullptr, &deviceClass, 0), KXE_NO_DATA},
        {"GetDeviceID class", GetDeviceID(name, &id, nullptr, 0), KXE_NO_DATA},
        {"MathVerOfDLL major", MathVerOfDLL(0, nullptr, &v[1], &v[2], &v[3]), KXE_NO_DATA},
        {"MathVerOfDLL build", MathVerOfDLL(0, &v[0], &v[1], &v[2], nullptr), KXE_NO_DATA},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(name[0], 'x');
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(deviceClass, 7u);
    EXPECT_EQ(std::vector<uint32_t>(v, v + 4), (std::vector<uint32_t>{9, 9, 9, 9}));

    // Notes which slot a create gets now. Since the lowest free slot is handed out first, the same
    // number must come back after the refused creates below.
    uint32_t first = 0;
    ASSERT_EQ(MathCreate(0, 0, &first), KXE_SUCCESS);
    EXPECT_EQ(MathDelete(first), KXE_SUCCESS);
    // 300 attempts exceed the 255 slots of the table, so if each refused create kept a slot, the
    // later ones would report a full table instead of KXE_NO_DATA.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(MathCreate(0, 0, nullptr), KXE_NO_DATA);
    uint32_t again = 0;
    ASSERT_EQ(MathCreate(0, 0, &again), KXE_SUCCESS);
    EXPECT_EQ(again, first) << "a refused create took a slot";
    EXPECT_EQ(MathDelete(again), KXE_SUCCESS);
}

TEST_F(Instance, ProcessCodesStoredAcceptedOrRefused)
{
    // Row order matters, because all rows run on one instance. The last accepted code is
    // KX_PROCESS_ONLINE, so each refused row after it expects that code to be still stored. A new
    // accepted row belongs before the refused ones, or their third column must change with it.
    const struct {
        int32_t code;
        KxeErrorCode rc;
        int32_t stored;
    } cases[] = {
        {KX_PROCESS_ADD, KXE_SUCCESS, KX_PROCESS_ADD},
        {KX_PROCESS_MULTIPLY, KXE_SUCCESS, KX_PROCESS_MULTIPLY},
        {KX_PROCESS_INERT_5, KXE_SUCCESS, KX_PROCESS_INERT_5},
        {KX_PROCESS_INERT_9, KXE_SUCCESS, KX_PROCESS_INERT_9},
        {KX_PROCESS_CLAMP, KXE_SUCCESS, KX_PROCESS_CLAMP},
        {KX_PROCESS_BAND, KXE_SUCCESS, KX_PROCESS_BAND},
        {KX_PROCESS_CONVERT, KXE_SUCCESS, KX_PROCESS_CONVERT},
        {KX_PROCESS_BAYER_SIMPLE, KXE_SUCCESS, KX_PROCESS_BAYER_SIMPLE},
        {KX_PROCESS_BAYER_INTERPOLATE, KXE_SUCCESS, KX_PROCESS_BAYER_INTERPOLATE},
        {KX_PROCESS_INERT_2002, KXE_SUCCESS, KX_PROCESS_INERT_2002},
        {KX_PROCESS_ONLINE, KXE_SUCCESS, KX_PROCESS_ONLINE},
        // Codes between and beside the accepted ones keep the last stored code.
        {KX_PROCESS_NONE, KXE_PROCESS_NOT_SUPPORTED, KX_PROCESS_ONLINE},
        {7, KXE_PROCESS_NOT_SUPPORTED, KX_PROCESS_ONLINE},
        {-1, KXE_PROCESS_NOT_SUPPORTED, KX_PROCESS_ONLINE},
        {10, KXE_PROCESS_NOT_SUPPORTED, KX_PROCESS_ONLINE},
        {255, KXE_PROCESS_NOT_SUPPORTED, KX_PROCESS_ONLINE},
        {257, KXE_PROCESS_NOT_SUPPORTED, KX_PROCESS_ONLINE},
        {499, KXE_PROCESS_NOT_SUPPORTED, KX_PROCESS_ONLINE},
        {510, KXE_PROCESS_NOT_SUPPORTED, KX_PROCESS_ONLINE},
        {1999, KXE_PROCESS_NOT_SUPPORTED, KX_PROCESS_ONLINE},
        {2003, KXE_PROCESS_NOT_SUPPORTED, KX_PROCESS_ONLINE},
        {8999, KXE_PROCESS_NOT_SUPPORTED, KX_PROCESS_ONLINE},
        {9010, KXE_PROCESS_NOT_SUPPORTED, KX_PROCESS_ONLINE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MathSetProcess(handle, c.code, 0), c.rc) << c.code;
        EXPECT_EQ(instance().processCode, c.stored) << c.code;
    }
}

TEST_F(Instance, FlagCodesSwitchOneBitAndSelectOnlineProcessing)
{
    const struct {
        int32_t code;
        uint32_t bit;
    } flags[] = {
        {KX_STEP_DARK, KX_ONLINE_DARK},
        {KX_STEP_GAIN, KX_ONLINE_GAIN},
        {KX_STEP_SUM, KX_ONLINE_SUM},
        {KX_STEP_ROTATE90, KX_ONLINE_ROTATE90},
        {KX_STEP_FLIP_VERTICAL, KX_ONLINE_FLIP_VERTICAL},
        {KX_STEP_FLIP_HORIZONTAL, KX_ONLINE_FLIP_HORIZONTAL},
        {KX_STEP_LOG, KX_ONLINE_LOG},
        {KX_STEP_THRESHOLD, KX_ONLINE_THRESHOLD},
        {KX_STEP_CLIP, KX_ONLINE_CLIP},
    };
    // Each round first selects an unrelated process. Without that, the code left by the previous
    // round would already be KX_PROCESS_ONLINE and the check that a flag code selects it would
    // prove nothing.
    for (const auto& f : flags) {
        ASSERT_EQ(MathSetProcess(handle, KX_PROCESS_ADD_CONSTANT, 0), KXE_SUCCESS);
        EXPECT_EQ(MathSetProcess(handle, f.code, 0x100 | 1), KXE_SUCCESS);  // low 8 bits non-zero: on
        EXPECT_EQ(instance().onlineFlags, f.bit) << f.code;
        EXPECT_EQ(instance().processCode, KX_PROCESS_ONLINE);
        EXPECT_EQ(MathSetProcess(handle, f.code, 0x100), KXE_SUCCESS);  // low 8 bits zero: off
        EXPECT_EQ(instance().onlineFlags, 0u) << f.code;
        EXPECT_EQ(instance().processCode, KX_PROCESS_ONLINE);
    }
    // Flags survive a switch to another process and apply again with online processing.
    MathSetProcess(handle, KX_STEP_DARK, 1);
    MathSetProcess(handle, KX_PROCESS_CONVERT, 0);
    MathSetProcess(handle, KX_PROCESS_ONLINE, 0);
    // The loop left all bits off, so the dark bit set just above must be the only one that remains
    // after the detour through the conversion.
    EXPECT_EQ(instance().onlineFlags, static_cast<uint32_t>(KX_ONLINE_DARK));
}

TEST_F(Instance, FrameCounterClearedBySumCodeResetAndFrameCount)
{
    // Written straight into the instance, which gives a non-zero counter without processing frames
    // or depending on the wrap.
    instance().frameCounter = 5;
    MathSetProcess(handle, KX_STEP_DARK, 1);
    EXPECT_EQ(instance().frameCounter, 5u);  // other flag codes leave it
    MathSetProcess(handle, KX_STEP_SUM, 1);
    EXPECT_EQ(instance().frameCounter, 0u);
    instance().frameCounter = 5;
    MathSetProcess(handle, KX_STEP_SUM, 0);  // clearing the bit clears the counter too
    EXPECT_EQ(instance().frameCounter, 0u);
    instance().frameCounter = 5;
    EXPECT_EQ(MathReset(handle & 0xFF), KXE_SUCCESS);  // bare slot number names the same instance
    EXPECT_EQ(instance().frameCounter, 0u);
    instance().frameCounter = 5;
    // The value is cut to a whole number, 3.9 to 3, and storing it restarts the count, so a sum
    // never continues under a changed frame count.
    MathSetConstant(handle, KX_CONSTANT_FRAME_COUNT, 3.9);
    EXPECT_EQ(instance().frameCount, 3u);
    EXPECT_EQ(instance().frameCounter, 0u);
}

TEST_F(Instance, ConstantsAndTheirTruncation)
{
    // The values probe the conversion to integers. -7.9 becomes -7 and -2.7 becomes -2, towards
    // zero and not down. 4294967297 is 2^32 + 1 and keeps 1. 65537 is 2^16 + 1 and the pattern
    // also reads 1, so bit 16 is dropped there.
    const struct {
        int32_t code;
        double value;
    } sets[] = {
        {KX_CONSTANT_A, 1.5},
        {KX_CONSTANT_B, 2.5},
        {KX_CONSTANT_RED_GAIN, 0.5},
        {KX_CONSTANT_GREEN_GAIN, 0.25},
        {KX_CONSTANT_BLUE_GAIN, 2.0},
        {KX_CONSTANT_RED_OFFSET, -7.9},
        {KX_CONSTANT_GREEN_OFFSET, 4294967297.0},
        {KX_CONSTANT_BLUE_OFFSET, 1e30},
        {KX_CONSTANT_BAYER_RESERVED, -2.7},
        {KX_CONSTANT_BAYER_PATTERN, 65537.0},
    };
    // All constants are stored before any is read back, so a code that wrote into a neighbouring
    // field would be noticed.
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

    // Several codes name the same constant. Each stores its own number as the value, so a code
    // that did nothing would leave the previous number and fail.
    for (int32_t a : {KX_CONSTANT_A_4, KX_CONSTANT_A_6, KX_CONSTANT_A_2000, KX_CONSTANT_A_2001, KX_CONSTANT_A_2002}) {
        MathSetConstant(handle, a, a);
        EXPECT_EQ(instance().constantA, a);
    }
    for (int32_t b : {KX_CONSTANT_B_5, KX_CONSTANT_B_7}) {
        MathSetConstant(handle, b, b);
        EXPECT_EQ(instance().constantB, b);
    }
    // Unknown constant codes report success but must change nothing. Comparing the whole instance
    // bytewise catches a stray write to a field that no other check here reads.
    const kx::MathInstance before = instance();
    for (int32_t ignored : {0, 1, 8, 9008, 9017, -2}) EXPECT_EQ(MathSetConstant(handle, ignored, 99.0), KXE_SUCCESS);
    EXPECT_EQ(std::memcmp(&before, &instance(), sizeof(before)), 0);

    MathSetConstant(handle, KX_CONSTANT_FRAME_COUNT, -1.0);  // low 32 bits: 0xFFFFFFFF
    EXPECT_EQ(instance().frameCount, 0xFFFFFFFFu);
}

// The counter counts every call, the step sees it after the increment, and
// it wraps at the frame count: 1, 2, 3, 1, 2, 3 for a count of 3.
TEST_F(Instance, FrameCounterCountsEveryCallAndWraps)
{
    std::vector<int16_t> data = {1};
    KxdDataStruct rec = kxtest::recordOf(data, KXD_I16);
    // The counter is read after the call, when the wrap has already happened: for 3.9, stored as
    // 3, the step sees 1, 2, 3 while the field shows 1, 2, 0. A count of 1 wraps on every call,
    // and a count of 0 must do the same instead of counting on.
    const struct {
        double count;
        std::vector<uint32_t> after;
    } cases[] = {
        {1, {0, 0, 0}},
        {3.9, {1, 2, 0, 1, 2, 0}},
        {0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Storing the frame count also clears the counter, so each case starts from 0 whatever the
        // previous one left.
        MathSetConstant(handle, KX_CONSTANT_FRAME_COUNT, c.count);
        for (uint32_t expected : c.after) {
            EXPECT_EQ(MathProcessData(handle, &rec), KXE_PROCESS_NOT_SUPPORTED);  // process code 0
            EXPECT_EQ(instance().frameCounter, expected);
        }
    }
    // The inert codes can be selected, but processing with them is refused just as it is with no
    // process chosen.
    MathSetProcess(handle, KX_PROCESS_INERT_5, 0);
    EXPECT_EQ(MathProcessData(handle, &rec), KXE_PROCESS_NOT_SUPPORTED);
    MathSetProcess(handle, KX_PROCESS_INERT_2002, 0);
    EXPECT_EQ(MathProcessData(handle, &rec), KXE_PROCESS_NOT_SUPPORTED);
}

TEST_F(Instance, NullRecordIsRefusedWithoutCounting)
{
    // With the initial frame count of 1 a counted call would wrap back to 0 and look like an
    // uncounted one. With 5 it would leave 1.
    MathSetConstant(handle, KX_CONSTANT_FRAME_COUNT, 5);
    EXPECT_EQ(MathProcessData(handle, nullptr), KXE_NO_DATA);
    EXPECT_EQ(instance().frameCounter, 0u);
    for (int32_t code : {KX_DATA_DARK, KX_DATA_RECIPROCAL, KX_DATA_LOG_FACTOR, KX_DATA_ONLINE_INPUT,
                         KX_DATA_FLAT_BY_MEAN, KX_DATA_FLAT_BY_MAXIMUM, KX_DATA_FLAT_BY_MAXIMUM_2})
        EXPECT_EQ(MathSetData(handle, code, nullptr), KXE_NO_DATA) << code;
    // The operands are the exception: null is accepted for them, and a process that needs the
    // operand then reports the lack of data itself. Code 42 is no known data code and is ignored
    // with success, like an unknown constant.
    EXPECT_EQ(MathSetData(handle, KX_DATA_OPERAND0, nullptr), KXE_SUCCESS);
    EXPECT_EQ(MathSetData(handle, KX_DATA_OPERAND1, nullptr), KXE_SUCCESS);
    EXPECT_EQ(MathSetData(handle, 42, nullptr), KXE_SUCCESS);
}

TEST_F(Instance, MissingOperandsGiveNoData)
{
    // The 7 is a marker: a refused process must not have written to the result, which the last
    // line of the test checks.
    std::vector<int16_t> out = {7};
    KxdDataStruct rec = kxtest::recordOf(out, KXD_I16);
    for (int32_t code : {KX_PROCESS_CLAMP, KX_PROCESS_LOG10, KX_PROCESS_CONVERT, KX_PROCESS_ADD, KX_PROCESS_DIVIDE,
                         KX_PROCESS_BAYER_SIMPLE, KX_PROCESS_BAYER_INTERPOLATE}) {
        MathSetProcess(handle, code, 0);
        EXPECT_EQ(MathProcessData(handle, &rec), KXE_NO_DATA) << code;
    }
    // From here one operand is present, so the refusal of the subtraction can only come from the
    // second one.
    std::vector<int16_t> in = {1};
    KxdDataStruct operand = kxtest::recordOf(in, KXD_I16);
    MathSetData(handle, KX_DATA_OPERAND0, &operand);
    MathSetProcess(handle, KX_PROCESS_SUBTRACT, 0);  // needs operand 1 as well
    EXPECT_EQ(MathProcessData(handle, &rec), KXE_NO_DATA);
    MathSetProcess(handle, KX_PROCESS_ONLINE, 0);  // no online input
    EXPECT_EQ(MathProcessData(handle, &rec), KXE_NO_DATA);
    EXPECT_EQ(out[0], 7);
}

TEST_F(Instance, OnlineInputTypes)
{
    std::vector<uint8_t> bytes(12);
    for (uint32_t type : {KXD_U16, KXD_I16, KXD_U32, KXD_I32, KXD_U8, KXD_C24, KXD_RGB24}) {
        KxdDataStruct rec = kxtest::recordOf(bytes, type, 1);
        EXPECT_EQ(MathSetData(handle, KX_DATA_ONLINE_INPUT, &rec), KXE_SUCCESS) << type;
        // The instance keeps the address of the caller's record, not a copy. A host must therefore
        // keep the record alive until it is replaced or no longer used.
        EXPECT_EQ(instance().onlineInput, &rec);
    }
    // Declared outside the loop because its address has to stay valid and stay set through all the
    // refusals that follow.
    KxdDataStruct kept = kxtest::recordOf(bytes, KXD_U16, 1);
    MathSetData(handle, KX_DATA_ONLINE_INPUT, &kept);
    for (uint32_t type : {4u, 5u, 1u, 9u, 0u, 14u}) {
        KxdDataStruct rec = kxtest::recordOf(bytes, type, 1);
        EXPECT_EQ(MathSetData(handle, KX_DATA_ONLINE_INPUT, &rec), KXE_ONLINE_TYPE_NOT_SUPPORTED) << type;
        EXPECT_EQ(instance().onlineInput, &kept);
    }
}

// A result record over an operand's own buffer: the same start and an
// element no wider is what the loops handle in place; a wider result, or
// one starting inside the operand, must still see every operand element
// before it is overwritten. Values are checked against the same operation
// on separate buffers.
TEST_F(Instance, AResultSharingAnOperandsBufferGivesTheSeparateResult)
{
    constexpr uint32_t kCount = 1000;  // more than any kernel block
    // A wider result overtakes its operand: F32 result 1 fills bytes 4 to 7, where U16 elements 2
    // and 3 still wait to be read. A shifted result does the same: at 12 bytes, I32 result 0 lands
    // on element 3. The F64 to U8 row is the harmless direction, since result k lies in byte k,
    // within elements already read.
    const struct {
        const char* what;
        int32_t process;
        uint32_t operandType;
        uint32_t resultType;
        int shared;               // operand 0 or 1 whose buffer the result uses
        std::size_t offsetBytes;  // where the result starts in that buffer
    } cases[] = {
        {"U16 + U16 into F32 over operand 0", KX_PROCESS_ADD, KXD_U16, KXD_F32, 0, 0},
        {"I16 x I16 into F64 over operand 1", KX_PROCESS_MULTIPLY, KXD_I16, KXD_F64, 1, 0},
        {"I32 - I32 into I32 starting 3 elements in", KX_PROCESS_SUBTRACT, KXD_I32, KXD_I32, 0, 12},
        {"F64 / F64 into U8 over operand 0, in place", KX_PROCESS_DIVIDE, KXD_F64, KXD_U8, 0, 0},
        {"U8 converted into F64 over operand 0", KX_PROCESS_CONVERT, KXD_U8, KXD_F64, 0, 0},
        {"U16 plus a constant into I32 starting 2 elements in", KX_PROCESS_ADD_CONSTANT, KXD_U16, KXD_I32, 0, 4},
    };
    for (const auto& c : cases) {
        // Operands with small values every type holds exactly.
        std::vector<double> values0(kCount), values1(kCount);
        // The first operand runs from 2 to 51 and the second from 1 to 3, so the division never
        // meets a zero, and its quotients, at most 51, fit the U8 result.
        for (uint32_t i = 0; i < kCount; ++i) {
            values0[i] = static_cast<double>(i % 50 + 2);
            values1[i] = static_cast<double>(i % 3 + 1);
        }
        // Builds the operand bytes by letting the library convert doubles into the operand type.
        // It uses a temporary instance, so the settings of the fixture's instance are not
        // disturbed, and separate buffers, so the filling does not depend on the overlap handling
        // being tested.
        auto fill = [&](std::vector<unsigned char>& bytes, const std::vector<double>& values) {
            std::vector<double> as = values;
            KxdDataStruct from = kxtest::recordOf(as, KXD_F64, kCount);
            KxdDataStruct to{bytes.data(), kCount, 1, c.operandType, 1, 0, 0, 0, 0};
            uint32_t h = 0;
            ASSERT_EQ(MathCreate(0, 0, &h), KXE_SUCCESS);
            MathSetData(h, KX_DATA_OPERAND0, &from);
            MathSetProcess(h, KX_PROCESS_CONVERT, 0);
            ASSERT_EQ(MathProcessData(h, &to), KXE_SUCCESS);
            MathDelete(h);
        };
        // Sets both operands and the constant for every case, so one helper serves two-operand,
        // one-operand and constant processes. The records are passed by reference because the
        // instance refers to them until processing is done.
        auto run = [&](KxdDataStruct& a, KxdDataStruct& b, KxdDataStruct& out) {
            MathSetData(handle, KX_DATA_OPERAND0, &a);
            MathSetData(handle, KX_DATA_OPERAND1, &b);
            MathSetProcess(handle, c.process, 0);
            MathSetConstant(handle, KX_CONSTANT_A, 7.0);
            return MathProcessData(handle, &out);
        };
        // Eight bytes per element hold the widest type, F64, and the extra 64 bytes leave space
        // for the largest starting offset, 12.
        const std::size_t room = kCount * 8 + 64;
        std::vector<unsigned char> apart0(room), apart1(room), apartOut(room);
        fill(apart0, values0);
        fill(apart1, values1);
        KxdDataStruct a{apart0.data(), kCount, 1, c.operandType, 1, 0, 0, 0, 0};
        KxdDataStruct b{apart1.data(), kCount, 1, c.operandType, 1, 0, 0, 0, 0};
        KxdDataStruct out{apartOut.data(), kCount, 1, c.resultType, 1, 0, 0, 0, 0};
        // The code returned with separate buffers is the reference for the shared run, so both
        // layouts must agree on the result code as well as on the values.
        const KxeErrorCode expected = run(a, b, out);

        std::vector<unsigned char> shared0(room), shared1(room);
        fill(shared0, values0);
        fill(shared1, values1);
        KxdDataStruct sa{shared0.data(), kCount, 1, c.operandType, 1, 0, 0, 0, 0};
        KxdDataStruct sb{shared1.data(), kCount, 1, c.operandType, 1, 0, 0, 0, 0};
        unsigned char* base = (c.shared == 0 ? shared0 : shared1).data() + c.offsetBytes;
        KxdDataStruct sharedOut{base, kCount, 1, c.resultType, 1, 0, 0, 0, 0};
        EXPECT_EQ(run(sa, sb, sharedOut), expected) << c.what;
        std::size_t differ = 0;
        // Differences are counted and checked once, so a broken case gives one message with its
        // extent instead of up to 1000.
        for (std::size_t k = 0; k < kCount; ++k)
            differ += kxtest::elementAsDouble(c.resultType, base, k) !=
                      kxtest::elementAsDouble(c.resultType, apartOut.data(), k);
        EXPECT_EQ(differ, 0u) << c.what;
    }
}

// The online output over the camera buffer: a wider output from the same
// start, or one starting a row in, gives the output separate buffers give,
// and the input bytes the output does not cover are rearranged as usual.
TEST_F(Instance, AnOnlineOutputOverTheInputBufferGivesTheSeparateResult)
{
    constexpr uint32_t kSide = 64;
    const struct {
        const char* what;
        uint32_t outputType;
        std::size_t offsetBytes;
    } cases[] = {
        {"F32 output from the input's start", KXD_F32, 0},
        {"I32 output starting one row in", KXD_I32, kSide * 2},
    };
    for (const auto& c : cases) {
        // Builds a new frame for each run, because processing rearranges the input. 977 is prime
        // and larger than the 64 rows, so no two rows start with the same value and a misplaced
        // row shows up.
        auto frame = [] {
            std::vector<uint16_t> f(kSide * kSide * 4);  // room for the wider or shifted output
            for (uint32_t i = 0; i < kSide * kSide; ++i) f[i] = static_cast<uint16_t>(i % 977 + 3);
            return f;
        };
        auto run = [&](std::vector<uint16_t>& input, unsigned char* output) {
            KxdDataStruct in = kxtest::recordOf(input, KXD_U16, kSide, kSide);
            KxdDataStruct out{output, kSide, kSide, c.outputType, 1, 0, 0, 0, 0};
            // The flip moves samples within their rows, so the output cannot match if input was
            // overwritten before it was moved. The bit simply stays on between runs.
            MathSetProcess(handle, KX_STEP_FLIP_HORIZONTAL, 1);
            MathSetData(handle, KX_DATA_ONLINE_INPUT, &in);
            const KxeErrorCode rc = MathProcessData(handle, &out);
            return rc;
        };
        std::vector<uint16_t> apartInput = frame();
        std::vector<unsigned char> apartOutput(kSide * kSide * 4);
        ASSERT_EQ(run(apartInput, apartOutput.data()), KXE_SUCCESS) << c.what;

        std::vector<uint16_t> shared = frame();
        unsigned char* output = reinterpret_cast<unsigned char*>(shared.data()) + c.offsetBytes;
        ASSERT_EQ(run(shared, output), KXE_SUCCESS) << c.what;
        // Both output types take 4 bytes per element, twice the input's 2, so 16384 bytes are
        // compared against an input of 8192.
        const std::size_t outputBytes = std::size_t{kSide} * kSide * 4;
        EXPECT_EQ(std::memcmp(output, apartOutput.data(), outputBytes), 0) << c.what;
        // Only the bytes before the output still show the input. For the second case that is one
        // row of 128 bytes, which must look like the same row after the separate run. For offset 0
        // nothing is compared.
        EXPECT_EQ(std::memcmp(shared.data(), apartInput.data(), c.offsetBytes), 0) << c.what << ": uncovered input";
    }
}

// Bayer pixels over their own mosaic: the interpolation reads the rows
// around each sample, so any overlap must still give the separate result.
TEST_F(Instance, BayerPixelsOverTheirMosaicGiveTheSeparateResult)
{
    constexpr uint32_t kSide = 32;
    // An RGB24 pixel takes 3 bytes, so one interpolated row of 32 pixels is 96 bytes and would
    // cover the first three rows of a U8 mosaic while the rows below still need them as
    // neighbours.
    const struct {
        const char* what;
        int32_t process;
        uint32_t mosaicType;
        std::size_t offsetBytes;
    } cases[] = {
        {"U16 interpolation from the mosaic's start", KX_PROCESS_BAYER_INTERPOLATE, KXD_U16, 0},
        {"U8 interpolation from the mosaic's start", KX_PROCESS_BAYER_INTERPOLATE, KXD_U8, 0},
        {"halving starting one mosaic row in", KX_PROCESS_BAYER_SIMPLE, KXD_U16, kSide * 2},
    };
    MathSetConstant(handle, KX_CONSTANT_RED_GAIN, 1.0);
    MathSetConstant(handle, KX_CONSTANT_GREEN_GAIN, 1.0);
    MathSetConstant(handle, KX_CONSTANT_BLUE_GAIN, 1.0);
    MathSetConstant(handle, KX_CONSTANT_BAYER_PATTERN, KX_BAYER_RGGB);
    for (const auto& c : cases) {
        // Halving makes one pixel from each 2 by 2 block, here 16 by 16 pixels or 768 bytes.
        // Interpolation keeps the full 32 by 32, or 3072 bytes.
        const uint32_t pixelsPerSide = c.process == KX_PROCESS_BAYER_SIMPLE ? kSide / 2 : kSide;
        const std::size_t pixelBytes = std::size_t{pixelsPerSide} * pixelsPerSide * 3;
        auto mosaic = [&] {
            std::vector<unsigned char> m(kSide * kSide * 4 + pixelBytes);
            for (uint32_t i = 0; i < kSide * kSide; ++i) {
                // The remainder keeps samples between 0 and 250, so the same pattern fits both
                // mosaic types.
                const auto v = static_cast<uint16_t>((i * 37) % 251);
                if (c.mosaicType == KXD_U8)
                    m[i] = static_cast<unsigned char>(v);
                else
                    std::memcpy(m.data() + 2 * i, &v, 2);
            }
            return m;
        };
        auto run = [&](std::vector<unsigned char>& samples, unsigned char* pixels) {
            KxdDataStruct in{samples.data(), kSide, kSide, c.mosaicType, 1, 0, 0, 0, 0};
            KxdDataStruct out{pixels, pixelsPerSide, pixelsPerSide, KXD_RGB24, 1, 0, 0, 0, 0};
            MathSetData(handle, KX_DATA_OPERAND0, &in);
            MathSetProcess(handle, c.process, 0);
            const KxeErrorCode rc = MathProcessData(handle, &out);
            // Detaches the operand because its record is local to this helper and the instance
            // would otherwise keep pointing at it after the return.
            MathSetData(handle, KX_DATA_OPERAND0, nullptr);
            return rc;
        };
        std::vector<unsigned char> apartMosaic = mosaic(), apartPixels(pixelBytes);
        ASSERT_EQ(run(apartMosaic, apartPixels.data()), KXE_SUCCESS) << c.what;
        std::vector<unsigned char> shared = mosaic();
        unsigned char* pixels = shared.data() + c.offsetBytes;
        ASSERT_EQ(run(shared, pixels), KXE_SUCCESS) << c.what;
        EXPECT_EQ(std::memcmp(pixels, apartPixels.data(), pixelBytes), 0) << c.what;
    }
}

}  // namespace
