/*
 * Tests how instances are handed out, found and given back through the create and delete calls. A
 * handle combines a caller's tag with a slot number, and lookups use only its low byte. The tests
 * expect exact slot numbers, so they need an empty table at the start, and each one must delete
 * whatever it creates.
 */
#include <gtest/gtest.h>

#include <vector>

#include "api/math_instance.h"
#include "framecalc.h"
#include "kx_test_support.h"

namespace {

TEST(InstanceTable, HoldsExactly255AndReusesTheLowestFreeSlot)
{
    std::vector<uint32_t> handles;
    for (uint32_t i = 0; i < 255; ++i) {
        // A recognisable starting value shows whether create wrote the handle.
        uint32_t h = 0xDEAD;
        ASSERT_EQ(MathCreate(0, 0, &h), KXE_SUCCESS);
        EXPECT_EQ(h, i);
        handles.push_back(h);
    }
    uint32_t h = 0xDEAD;
    EXPECT_EQ(MathCreate(0, 0, &h), KXE_NO_FREE_INSTANCE);
    EXPECT_EQ(h, 0xDEADu);  // untouched when full

    // Two gaps are opened so that the order of reuse shows: 17 has to be filled before 40.
    EXPECT_EQ(MathDelete(17), KXE_SUCCESS);
    EXPECT_EQ(MathDelete(40), KXE_SUCCESS);
    EXPECT_EQ(MathCreate(0, 0, &h), KXE_SUCCESS);
    EXPECT_EQ(h, 17u);
    EXPECT_EQ(MathCreate(0, 0x3000000, &h), KXE_SUCCESS);
    EXPECT_EQ(h, 0x3000000u + 40);

    // Slot 40 was created again with a tag, yet its bare number still deletes it.
    for (uint32_t slot : handles) EXPECT_EQ(MathDelete(slot), KXE_SUCCESS);
}

TEST(InstanceTable, HandleIsSlotOrTagAndOnlyTheLowByteNamesTheSlot)
{
    uint32_t first = 0, second = 0;
    ASSERT_EQ(MathCreate(0, 0x3000000, &first), KXE_SUCCESS);
    ASSERT_EQ(MathCreate(0, 0x3000000, &second), KXE_SUCCESS);
    EXPECT_EQ(first, 0x3000000u);
    EXPECT_EQ(second, 0x3000001u);
    // A tag with low bits set ORs into the slot number, as hosts have it.
    uint32_t tagged = 0;
    // 0x104 | 2 is 0x106, whose low byte is 6. This handle therefore no longer names slot 2, which
    // is why the cleanup deletes that slot by its number.
    ASSERT_EQ(MathCreate(0, 0x104, &tagged), KXE_SUCCESS);
    EXPECT_EQ(tagged, 0x104u | 2u);

    kx::MathInstance* viaTag = kx::findInstance(second);
    ASSERT_NE(viaTag, nullptr);
    EXPECT_EQ(viaTag, kx::findInstance(1));
    EXPECT_EQ(viaTag, kx::findInstance(0xAB000001));

    for (uint32_t h : {first, second}) EXPECT_EQ(MathDelete(h), KXE_SUCCESS);
    EXPECT_EQ(MathDelete(2), KXE_SUCCESS);
}

// A stale handle or slot 255 must not reach the table: 8005 and nothing changes.
TEST(InstanceTable, HandlesNamingNoInstanceAreRefused)
{
    uint32_t h = 0;
    ASSERT_EQ(MathCreate(0, 0, &h), KXE_SUCCESS);
    ASSERT_EQ(MathDelete(h), KXE_SUCCESS);
    std::vector<int16_t> data = {1};
    KxdDataStruct rec = kxtest::recordOf(data, KXD_I16);
    // Covers a deleted slot, the number just past the last slot 254, the same with a tag, and a
    // slot not in use.
    for (uint32_t bad : {h, 255u, 0x3000000u | 255u, 200u}) {
        EXPECT_EQ(MathReset(bad), KXE_PROCESS_NOT_SUPPORTED);
        EXPECT_EQ(MathSetProcess(bad, KX_PROCESS_ADD_CONSTANT, 0), KXE_PROCESS_NOT_SUPPORTED);
        EXPECT_EQ(MathSetConstant(bad, KX_CONSTANT_A, 1.0), KXE_PROCESS_NOT_SUPPORTED);
        EXPECT_EQ(MathSetData(bad, KX_DATA_OPERAND0, &rec), KXE_PROCESS_NOT_SUPPORTED);
        EXPECT_EQ(MathSetData(bad, KX_DATA_DARK, &rec), KXE_PROCESS_NOT_SUPPORTED);
        EXPECT_EQ(MathProcessData(bad, &rec), KXE_PROCESS_NOT_SUPPORTED);
        // Deleting nothing counts as success, unlike the other calls.
        EXPECT_EQ(MathDelete(bad), KXE_SUCCESS);
    }
    EXPECT_EQ(kx::findInstance(h), nullptr);
}

TEST(InstanceTable, CreateSetsEveryFieldAfresh)
{
    uint32_t h = 0;
    ASSERT_EQ(MathCreate(0, 0, &h), KXE_SUCCESS);
    std::vector<int16_t> data = {2};
    KxdDataStruct rec = kxtest::recordOf(data, KXD_I16);
    MathSetProcess(h, KX_STEP_LOG, 1);
    MathSetConstant(h, KX_CONSTANT_A, 5.0);
    MathSetConstant(h, KX_CONSTANT_FRAME_COUNT, 7.0);
    MathSetConstant(h, KX_CONSTANT_BAYER_PATTERN, 3.0);
    MathSetData(h, KX_DATA_OPERAND0, &rec);
    MathSetData(h, KX_DATA_DARK, &rec);
    ASSERT_EQ(MathDelete(h), KXE_SUCCESS);

    // The lowest free slot is the one just deleted, so any value left over from the first use
    // would appear here. The frame count starts at 1, not 0.
    ASSERT_EQ(MathCreate(0, 0, &h), KXE_SUCCESS);
    const kx::MathInstance& instance = *kx::findInstance(h);
    EXPECT_EQ(instance.processCode, 0);
    EXPECT_EQ(instance.onlineFlags, 0u);
    EXPECT_EQ(instance.constantA, 0.0);
    EXPECT_EQ(instance.frameCount, 1u);
    EXPECT_EQ(instance.frameCounter, 0u);
    EXPECT_EQ(instance.operand0, nullptr);
    EXPECT_EQ(instance.integerCopy, nullptr);
    EXPECT_EQ(instance.bayer.pattern, 0);
    EXPECT_EQ(MathDelete(h), KXE_SUCCESS);
}

}  // namespace
