// Two-image arithmetic as a host reaches it: operands 0 and 1 given with
// MathSetData, the operation chosen with MathSetProcess 1 to 4, the
// destination passed to MathProcessData.
#include <gtest/gtest.h>

#include <vector>

#include "framecalc.h"
#include "kx_test_support.h"
#include "typed_elements.h"

namespace {

using arith2test::TypedElements;

// Each test gets an instance of its own, so operands and a process set by one test cannot reach
// the next.
class TwoImageEntry : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MathCreate(0, 0, &handle), KXE_SUCCESS); }
    void TearDown() override { MathDelete(handle); }

    uint32_t handle = 0;
};

TEST_F(TwoImageEntry, ProcessCodesOneToFourAddSubtractDivideMultiply)
{
    TypedElements a(KXD_I16, std::vector<double>{7, -7, 5});
    TypedElements b(KXD_F32, std::vector<double>{2, 2, 0});
    // The operands are set once and serve all four processes below, so a run must leave them in
    // place.
    ASSERT_EQ(MathSetData(handle, KX_DATA_OPERAND0, &a.record()), KXE_SUCCESS);
    ASSERT_EQ(MathSetData(handle, KX_DATA_OPERAND1, &b.record()), KXE_SUCCESS);
    struct Case {
        int32_t process;
        std::vector<double> expected;
        KxeErrorCode result;
    };
    // Both operands are converted to the I32 destination first, so -7 / 2 truncates towards zero
    // to -3. The last division, 5 / 0, writes 0 and turns the result into KXE_DOMAIN, while the
    // elements before it keep their quotients.
    const Case cases[] = {
        {1, {9, -5, 5}, KXE_SUCCESS},
        {2, {5, -9, 5}, KXE_SUCCESS},
        {3, {3, -3, 0}, KXE_DOMAIN},
        {4, {14, -14, 0}, KXE_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.process);
        TypedElements dst(KXD_I32, 3);
        ASSERT_EQ(MathSetProcess(handle, c.process, 0), KXE_SUCCESS);
        ASSERT_EQ(MathProcessData(handle, &dst.record()), c.result);
        EXPECT_EQ((std::vector<double>{dst.at(0), dst.at(1), dst.at(2)}), c.expected);
    }
}

TEST_F(TwoImageEntry, AnOperandNotSetGivesNoDataAndWritesNothing)
{
    TypedElements a(KXD_U8, std::vector<double>{1, 2});
    TypedElements dst(KXD_U8, 2);
    // Taken before the first call, so the comparison after the three refused calls shows that none
    // of them touched the destination.
    const std::vector<uint64_t> before = dst.raw();
    ASSERT_EQ(MathSetProcess(handle, KX_PROCESS_ADD, 0), KXE_SUCCESS);

    EXPECT_EQ(MathProcessData(handle, &dst.record()), KXE_NO_DATA);  // neither operand
    ASSERT_EQ(MathSetData(handle, KX_DATA_OPERAND0, &a.record()), KXE_SUCCESS);
    EXPECT_EQ(MathProcessData(handle, &dst.record()), KXE_NO_DATA);  // operand 1 missing
    // One record may serve as both operands, which is why the final sum of element 1 is 2 + 2 = 4.
    ASSERT_EQ(MathSetData(handle, KX_DATA_OPERAND1, &a.record()), KXE_SUCCESS);
    // Passing null is a successful call that withdraws the operand, and the next run fails as if
    // it had never been set.
    ASSERT_EQ(MathSetData(handle, KX_DATA_OPERAND0, nullptr), KXE_SUCCESS);
    EXPECT_EQ(MathProcessData(handle, &dst.record()), KXE_NO_DATA);  // operand 0 taken back
    EXPECT_EQ(dst.raw(), before);

    ASSERT_EQ(MathSetData(handle, KX_DATA_OPERAND0, &a.record()), KXE_SUCCESS);
    EXPECT_EQ(MathProcessData(handle, &dst.record()), KXE_SUCCESS);
    EXPECT_EQ(dst.at(1), 4);
}

}  // namespace
