/*
 * Hands records to MathSetData through the public calls, then looks inside the instance at the
 * converted copies: one of I32, one of F32 and one of F32 reciprocals. The fixture creates an
 * instance before a test and deletes it afterwards, and the tests reach its fields through
 * findInstance, so the handle has to be live whenever a copy is read. The flat-field codes write
 * the same reciprocal copy as the plain reciprocal code, so a later call replaces what an earlier
 * one left. The last test manages its own instance because it reads the fields after deletion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/math_instance.h"
#include "framecalc.h"
#include "kx_test_support.h"

namespace {

using kxtest::recordOf;

class Copies : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test works on a handle
    // that was never given out.
    void SetUp() override { ASSERT_EQ(MathCreate(0, 0, &handle), KXE_SUCCESS); }
    void TearDown() override { EXPECT_EQ(MathDelete(handle), KXE_SUCCESS); }
    kx::MathInstance& instance() { return *kx::findInstance(handle); }
    // T has to match the copy's element type, since the pointer is cast unchecked; tests compare
    // the type field separately. Only xSize * ySize elements are read, and a null copy would be
    // dereferenced.
    template <class T>
    static std::vector<T> elements(const KxdDataStruct* copy)
    {
        const T* p = static_cast<const T*>(copy->data);
        return std::vector<T>(p, p + copy->xSize * copy->ySize);
    }
    uint32_t handle = 0;
};

TEST_F(Copies, IntegerFloatAndReciprocalCopies)
{
    std::vector<int16_t> field = {4, 0, -2, 7, 1, 3};
    KxdDataStruct rec = recordOf(field, KXD_I16, 3, 2);
    // A depth the copy must not take over: its zSize is expected to be 1 below.
    rec.zSize = 9;

    ASSERT_EQ(MathSetData(handle, KX_DATA_RECIPROCAL, &rec), KXE_SUCCESS);
    const KxdDataStruct* reciprocal = instance().reciprocalCopy;
    ASSERT_NE(reciprocal, nullptr);
    EXPECT_EQ(reciprocal->type, static_cast<uint32_t>(KXD_F32));
    EXPECT_EQ(reciprocal->xSize, 3u);
    EXPECT_EQ(reciprocal->ySize, 2u);
    EXPECT_EQ(reciprocal->zSize, 1u);
    // The element 0 has no reciprocal and is stored as 0. The others are divided in double and
    // rounded to float once, so exact comparison works.
    EXPECT_EQ(elements<float>(reciprocal),
              (std::vector<float>{0.25f, 0.0f, -0.5f, static_cast<float>(1.0 / 7), 1.0f, static_cast<float>(1.0 / 3)}));

    ASSERT_EQ(MathSetData(handle, KX_DATA_DARK, &rec), KXE_SUCCESS);
    EXPECT_EQ(instance().integerCopy->type, static_cast<uint32_t>(KXD_I32));
    EXPECT_EQ(elements<int32_t>(instance().integerCopy), (std::vector<int32_t>{4, 0, -2, 7, 1, 3}));

    ASSERT_EQ(MathSetData(handle, KX_DATA_LOG_FACTOR, &rec), KXE_SUCCESS);
    EXPECT_EQ(instance().floatCopy->type, static_cast<uint32_t>(KXD_F32));
    EXPECT_EQ(elements<float>(instance().floatCopy), (std::vector<float>{4, 0, -2, 7, 1, 3}));
}

// The flat field 100, 300: mean 200 and maximum 300 times each F32 reciprocal.
TEST_F(Copies, GainMapsNormalisedByMeanOrMaximum)
{
    std::vector<uint16_t> flat = {100, 300};
    KxdDataStruct rec = recordOf(flat, KXD_U16);
    // The expected values round in two steps: the reciprocal to float first, then its product with
    // the mean or maximum, taken in double, to float again.
    const float r100 = static_cast<float>(1.0 / 100), r300 = static_cast<float>(1.0 / 300);

    ASSERT_EQ(MathSetData(handle, KX_DATA_FLAT_BY_MEAN, &rec), KXE_SUCCESS);
    EXPECT_EQ(elements<float>(instance().reciprocalCopy),
              (std::vector<float>{static_cast<float>(200.0 * r100), static_cast<float>(200.0 * r300)}));
    EXPECT_FLOAT_EQ(elements<float>(instance().reciprocalCopy)[1], 0.6666667f);
    for (int32_t code : {KX_DATA_FLAT_BY_MAXIMUM, KX_DATA_FLAT_BY_MAXIMUM_2}) {
        ASSERT_EQ(MathSetData(handle, code, &rec), KXE_SUCCESS);
        EXPECT_EQ(elements<float>(instance().reciprocalCopy),
                  (std::vector<float>{static_cast<float>(300.0 * r100), static_cast<float>(300.0 * r300)}));
    }
    EXPECT_EQ(elements<float>(instance().reciprocalCopy), (std::vector<float>{3.0f, 1.0f}));

    // The zero pixel counts towards the mean, (0 + 4) / 2 = 2, and its own gain stays 0. The other
    // gain is 2 * 0.25 = 0.5; a mean that skipped the zero would give 1.
    std::vector<uint16_t> withZero = {0, 4};
    KxdDataStruct z = recordOf(withZero, KXD_U16);
    ASSERT_EQ(MathSetData(handle, KX_DATA_FLAT_BY_MEAN, &z), KXE_SUCCESS);
    EXPECT_EQ(elements<float>(instance().reciprocalCopy), (std::vector<float>{0.0f, 0.5f}));
}

// A copy whose conversion fails is released at once: the previous copy is
// gone and no half-made copy stays behind.
TEST_F(Copies, FailedCopyLeavesTheCopyAbsent)
{
    std::vector<int16_t> good = {1, 2};
    KxdDataStruct rec = recordOf(good, KXD_I16);
    std::vector<uint8_t> rgb(6);
    KxdDataStruct colour = recordOf(rgb, KXD_RGB24, 2);
    // Two ways to have no data: a valid pointer with a width of 0, and below it a null pointer
    // with a normal size.
    KxdDataStruct empty = recordOf(good, KXD_I16, 0);
    KxdDataStruct noData = recordOf(good, KXD_I16);
    noData.data = nullptr;

    const struct {
        int32_t code;
        int32_t madeBy;  // a code that makes the same copy from a good record
        KxdDataStruct* rec;
        KxeErrorCode rc;
        KxdDataStruct* kx::MathInstance::*copy;
    } cases[] = {
        {KX_DATA_FLAT_BY_MEAN, KX_DATA_RECIPROCAL, &colour, KXE_TYPE_NOT_SUPPORTED, &kx::MathInstance::reciprocalCopy},
        {KX_DATA_RECIPROCAL, KX_DATA_RECIPROCAL, &empty, KXE_NO_DATA, &kx::MathInstance::reciprocalCopy},
        {KX_DATA_DARK, KX_DATA_DARK, &noData, KXE_NO_DATA, &kx::MathInstance::integerCopy},
        {KX_DATA_LOG_FACTOR, KX_DATA_LOG_FACTOR, &colour, KXE_TYPE_NOT_SUPPORTED, &kx::MathInstance::floatCopy},
        {KX_DATA_FLAT_BY_MAXIMUM, KX_DATA_RECIPROCAL, &empty, KXE_NO_DATA, &kx::MathInstance::reciprocalCopy},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(MathSetData(handle, c.madeBy, &rec), KXE_SUCCESS);
        // The copy has to exist before the failing call, or finding it null afterwards would prove
        // nothing.
        ASSERT_NE(instance().*c.copy, nullptr);
        EXPECT_EQ(MathSetData(handle, c.code, c.rec), c.rc) << c.code;
        EXPECT_EQ(instance().*c.copy, nullptr) << c.code;
    }
}

TEST_F(Copies, ReplacingACopyManyTimesKeepsOneCopy)
{
    std::vector<float> field(64, 2.0f);
    KxdDataStruct rec = recordOf(field, KXD_F32, 8, 8);
    const int32_t integerOrFloat[] = {KX_DATA_DARK, KX_DATA_LOG_FACTOR};
    const int32_t gainMaps[] = {KX_DATA_FLAT_BY_MEAN, KX_DATA_FLAT_BY_MAXIMUM, KX_DATA_FLAT_BY_MAXIMUM_2};
    // The first call alternates between two different copies, while the second replaces the same
    // reciprocal copy in each round, under a different code each time.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(MathSetData(handle, integerOrFloat[i % 2], &rec), KXE_SUCCESS);
        ASSERT_EQ(MathSetData(handle, gainMaps[i % 3], &rec), KXE_SUCCESS);
    }
    // The sanitizer build's leak check proves the released copies are freed.
    EXPECT_NE(instance().reciprocalCopy, nullptr);
}

// Leak checking (LeakSanitizer in the sanitizer build, valgrind in the
// memcheck run) fails this test if any of the six blocks stays allocated.
TEST(CopyOwnership, DeletingAnInstanceReleasesItsThreeCopies)
{
    uint32_t h = 0;
    ASSERT_EQ(MathCreate(0, 0, &h), KXE_SUCCESS);
    std::vector<uint16_t> field = {1, 2, 3, 4};
    KxdDataStruct rec = recordOf(field, KXD_U16, 2, 2);
    for (int32_t code : {KX_DATA_DARK, KX_DATA_RECIPROCAL, KX_DATA_LOG_FACTOR})
        ASSERT_EQ(MathSetData(h, code, &rec), KXE_SUCCESS);
    // The reference is bound before MathDelete and read after it, so the test depends on the
    // instance's storage outliving its deletion with the three pointers set to null.
    const kx::MathInstance& instance = *kx::findInstance(h);
    EXPECT_NE(instance.integerCopy, nullptr);
    EXPECT_NE(instance.reciprocalCopy, nullptr);
    EXPECT_NE(instance.floatCopy, nullptr);
    ASSERT_EQ(MathDelete(h), KXE_SUCCESS);
    EXPECT_EQ(instance.integerCopy, nullptr);
    EXPECT_EQ(instance.reciprocalCopy, nullptr);
    EXPECT_EQ(instance.floatCopy, nullptr);
}

}  // namespace
