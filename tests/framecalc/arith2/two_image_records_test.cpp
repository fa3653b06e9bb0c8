// What the operation asks of its three records: data, equal counts, numeric
// types, in that order, with nothing written on a refusal; shapes free; the
// destination may be an operand's own buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arith2/two_image.h"
#include "framecalc.h"
#include "kx_test_support.h"
#include "typed_elements.h"

namespace {

using arith2test::TypedElements;

// Three valid 2 x 3 I16 records, each spoilt in turn by a test case.
struct Records {
    // The destination is shaped 2 x 3, while the operands built from value lists take the
    // constructor's default of 6 x 1. All three still hold six elements, which is what the
    // operation compares.
    TypedElements dst{KXD_I16, 6, 2, 3};
    TypedElements a{KXD_I16, std::vector<double>{1, 2, 3, 4, 5, 6}};
    TypedElements b{KXD_I16, std::vector<double>{0, 1, 2, 3, 4, 5}};

    // Indexes follow the argument order of runTwoImage, and the returned reference lets a spoiler
    // change the record that is later passed on.
    KxdDataStruct& operator[](int which) { return which == 0 ? dst.record() : which == 1 ? a.record() : b.record(); }
};

// A null apply means there is nothing to spoil, so callers test it before calling; what only feeds
// the trace.
struct Spoil {
    const char* what;
    void (*apply)(KxdDataStruct&);
};

void nullData(KxdDataStruct& r) { r.data = nullptr; }
void noColumns(KxdDataStruct& r) { r.xSize = 0; }
void productPast2To31(KxdDataStruct& r)
{
    // 65536 * 32768 is 2^31, one more than a signed 32-bit count can hold. Neither size is zero,
    // so only the product can cause the refusal.
    r.xSize = 65536;
    r.ySize = 32768;
}  // reads as negative
void fiveElements(KxdDataStruct& r)
{
    // Data and type stay valid, and 5 against the other records' 6 is the only difference.
    r.xSize = 5;
    r.ySize = 1;
}
void rgb24(KxdDataStruct& r) { r.type = KXD_RGB24; }
void c24(KxdDataStruct& r) { r.type = KXD_C24; }
void typeZero(KxdDataStruct& r) { r.type = 0; }
void typeNine(KxdDataStruct& r) { r.type = 9; }
// Two defects in one record: the count has to be reported ahead of the type.
void fiveElementsOfRgb24(KxdDataStruct& r)
{
    fiveElements(r);
    rgb24(r);
}

TEST(TwoImageRecords, RefusalsComeInOrderAndWriteNothing)
{
    struct Case {
        Spoil first;
        Spoil second;  // applied to the next record, or nothing
        KxeErrorCode expected;
    };
    const Spoil none{"", nullptr};
    // The single defects come first, then the combinations that fix the order. RGB24 in one record
    // with 5 elements in the next must give KXE_COUNT_MISMATCH, so counts are settled for all
    // three records before any type is judged.
    const Case cases[] = {
        {{"null data", nullData}, none, KXE_NO_DATA},
        {{"xSize 0", noColumns}, none, KXE_NO_DATA},
        {{"65536 x 32768", productPast2To31}, none, KXE_NO_DATA},
        {{"5 elements", fiveElements}, none, KXE_COUNT_MISMATCH},
        {{"RGB24", rgb24}, none, KXE_TYPE_NOT_SUPPORTED},
        {{"C24", c24}, none, KXE_TYPE_NOT_SUPPORTED},
        {{"type 0", typeZero}, none, KXE_TYPE_NOT_SUPPORTED},
        {{"type 9", typeNine}, none, KXE_TYPE_NOT_SUPPORTED},
        {{"5 elements of RGB24", fiveElementsOfRgb24}, none, KXE_COUNT_MISMATCH},
        {{"null data", nullData}, {"5 elements", fiveElements}, KXE_NO_DATA},
        {{"5 elements", fiveElements}, {"null data", nullData}, KXE_NO_DATA},
        {{"xSize 0", noColumns}, {"5 elements", fiveElements}, KXE_NO_DATA},
        {{"RGB24", rgb24}, {"5 elements", fiveElements}, KXE_COUNT_MISMATCH},
        {{"C24", c24}, {"xSize 0", noColumns}, KXE_NO_DATA},
    };
    const char* names[] = {"destination", "operand 0", "operand 1"};
    for (const Case& c : cases)
        for (int which = 0; which < 3; ++which) {
            // The wrap from operand 1 to the destination also puts the second defect in an earlier
            // argument than the first, so the order cannot depend on argument position.
            const int next = (which + 1) % 3;
            SCOPED_TRACE(std::string(c.first.what) + " in " + names[which] +
                         (c.second.apply ? std::string(", ") + c.second.what + " in " + names[next] : ""));
            // Built anew each round, because the spoilers change the records for good.
            Records r;
            // A copy of the whole storage, 48 bytes for 12 bytes of I16 elements, so a stray write
            // past the last element shows too. It reads the storage and not the record, so it
            // still works once the data pointer is null.
            const std::vector<uint64_t> before = r.dst.raw();
            c.first.apply(r[which]);
            if (c.second.apply) c.second.apply(r[next]);
            EXPECT_EQ(kx::runTwoImage(KX_PROCESS_DIVIDE, r.dst.record(), r.a.record(), r.b.record()), c.expected);
            EXPECT_EQ(r.dst.raw(), before);
        }
}

TEST(TwoImageRecords, EqualCountsOfDifferentShapesPairByIndex)
{
    TypedElements a(KXD_U8, std::vector<double>{1, 2, 3, 4, 5, 6});
    TypedElements b(KXD_F64, std::vector<double>{10, 20, 30, 40, 50, 60});
    // The shapes become 3 x 2, 1 x 6 and 2 x 3, each with six elements.
    a.record().xSize = 3;
    a.record().ySize = 2;
    b.record().xSize = 1;
    b.record().ySize = 6;
    TypedElements dst(KXD_I32, 6, 2, 3);
    ASSERT_EQ(kx::runTwoImage(KX_PROCESS_ADD, dst.record(), a.record(), b.record()), KXE_SUCCESS);
    // Element k is (k + 1) + 10 * (k + 1), so the last one is 6 + 60 = 66.
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(dst.at(k), 11.0 * static_cast<double>(k + 1));
}

TEST(TwoImageRecords, DestinationMayBeAnOperandsOwnBuffer)
{
    // Operand 0 minus operand 1 into operand 0's own record.
    TypedElements a(KXD_I16, std::vector<double>{100, -5, 32767, 7});
    TypedElements b(KXD_I16, std::vector<double>{1, 5, -1, 9});
    ASSERT_EQ(kx::runTwoImage(KX_PROCESS_SUBTRACT, a.record(), a.record(), b.record()), KXE_SUCCESS);
    // The third element is 32767 + 1 = 32768, which wraps to -32768 in I16.
    EXPECT_EQ((std::vector<double>{a.at(0), a.at(1), a.at(2), a.at(3)}), (std::vector<double>{99, -10, -32768, -2}));

    // Into operand 1's buffer through a record of another type of the same size.
    TypedElements c(KXD_F32, std::vector<double>{1, 2, 3});
    TypedElements d(KXD_I32, std::vector<double>{2, 0, -4});
    // Copying the record copies its data pointer, so both records share one buffer while d's own
    // record keeps the type I32.
    KxdDataStruct intoD = d.record();
    intoD.type = KXD_F32;
    // The zero divisor in element 1 sets the result code, yet the whole row is written: 1 / 2 =
    // 0.5, 0 for the division by zero, and 3 / -4 = -0.75.
    ASSERT_EQ(kx::runTwoImage(KX_PROCESS_DIVIDE, intoD, c.record(), d.record()), KXE_DOMAIN);
    // Read as F32 explicitly, since d.at() would take the same bytes for I32.
    EXPECT_TRUE(kxtest::sameBits(arith2test::elementAt(intoD.data, KXD_F32, 0), 0.5));
    EXPECT_TRUE(kxtest::sameBits(arith2test::elementAt(intoD.data, KXD_F32, 1), 0.0));
    EXPECT_TRUE(kxtest::sameBits(arith2test::elementAt(intoD.data, KXD_F32, 2), -0.75));

    // One buffer as all three records.
    TypedElements e(KXD_U32, std::vector<double>{3, 4000000000.0});
    // Every difference is zero, also for 4000000000, which lies above the signed 32-bit range.
    ASSERT_EQ(kx::runTwoImage(KX_PROCESS_SUBTRACT, e.record(), e.record(), e.record()), KXE_SUCCESS);
    EXPECT_EQ(e.at(0), 0);
    EXPECT_EQ(e.at(1), 0);
}

}  // namespace
