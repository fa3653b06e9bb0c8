// Division: divisors that count as zero after conversion, divisors that do
// not, and the one quotient that does not fit its type.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arith2/two_image.h"
#include "framecalc.h"
#include "kx_test_support.h"
#include "typed_elements.h"

namespace {

using arith2test::TypedElements;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct DivisorCase {
    const char* what;
    uint32_t divisorType;
    double divisor;
    uint32_t dstType;
    bool zeroDivisor;
    double quotientOf84;  // 84 divided by the divisor, when it is not a zero divisor
};

// The divisor sits between two ordinary elements (84 / 2 = 42, 84 / 4 = 21),
// so the test also sees the loop go on past it.
TEST(TwoImageDivide, ZeroDivisorsOfEveryKindGiveZeroAndGoOn)
{
    const DivisorCase cases[] = {
        {"integer 0 into I32", KXD_I32, 0, KXD_I32, true, 0},
        {"integer 0 into F32", KXD_U8, 0, KXD_F32, true, 0},
        {"+0.0 into F64", KXD_F64, 0.0, KXD_F64, true, 0},
        {"-0.0 into F64", KXD_F64, -0.0, KXD_F64, true, 0},
        {"-0.0 into U16", KXD_F32, -0.0, KXD_U16, true, 0},
        {"NaN into F32", KXD_F32, kNaN, KXD_F32, true, 0},
        {"NaN into I8", KXD_F64, kNaN, KXD_I8, true, 0},
        {"+infinity into I16", KXD_F64, kInf, KXD_I16, true, 0},
        {"-infinity into U32", KXD_F32, -kInf, KXD_U32, true, 0},
        {"2^63 into I32", KXD_F64, 9223372036854775808.0, KXD_I32, true, 0},
        {"0.5 truncates to 0", KXD_F32, 0.5, KXD_I16, true, 0},
        {"-0.99 truncates to 0", KXD_F64, -0.99, KXD_U8, true, 0},
        {"256 into U8", KXD_U16, 256, KXD_U8, true, 0},
        {"-256 into I8", KXD_I16, -256, KXD_I8, true, 0},
        {"65536 into I16", KXD_I32, 65536, KXD_I16, true, 0},
        {"65536 into U16", KXD_U32, 65536, KXD_U16, true, 0},
        {"2^32 as F64 into U32", KXD_F64, 4294967296.0, KXD_U32, true, 0},
        {"1e20 into I32 (past 2^63)", KXD_F64, 1e20, KXD_I32, true, 0},
        // Not zero divisors.
        {"0.5 into F32", KXD_F32, 0.5, KXD_F32, false, 168},
        {"+infinity into F64", KXD_F64, kInf, KXD_F64, false, 0},
        {"tiny into F64", KXD_F64, 1e-310, KXD_F64, false, kInf},
        {"257 into U8 is 1", KXD_U16, 257, KXD_U8, false, 84},
        {"2.9 into I16 is 2", KXD_F64, 2.9, KXD_I16, false, 42},
    };
    for (const DivisorCase& c : cases) {
        SCOPED_TRACE(c.what);
        TypedElements a(KXD_I32, std::vector<double>{84, 84, 84});
        TypedElements b(c.divisorType, 3);
        arith2test::setElement(b.record().data, c.divisorType, 0, 2);
        arith2test::setElement(b.record().data, c.divisorType, 1, c.divisor);
        arith2test::setElement(b.record().data, c.divisorType, 2, 4);
        TypedElements dst(c.dstType, 3);  // filled with a pattern, so the 0 is seen written
        ASSERT_EQ(kx::runTwoImage(KX_PROCESS_DIVIDE, dst.record(), a.record(), b.record()),
                  c.zeroDivisor ? KXE_DOMAIN : KXE_SUCCESS);
        EXPECT_EQ(dst.at(0), 42);
        EXPECT_EQ(dst.at(2), 21);
        const double expected = c.dstType == KXD_F32 ? static_cast<float>(c.quotientOf84) : c.quotientOf84;
        EXPECT_TRUE(kxtest::sameBits(dst.at(1), expected)) << dst.at(1);  // a zero divisor gives +0.0 exactly
    }
}

// The most negative value of a signed destination divided by -1 wraps to
// itself; the sanitizer build would trap the plain division.
TEST(TwoImageDivide, MostNegativeByMinusOneWrapsInEverySignedWidth)
{
    struct Case {
        uint32_t operandType;
        double mostNegative;
        uint32_t divisorType;
        uint32_t dstType;
        double expected;
    };
    const Case cases[] = {
        {KXD_I8, -128, KXD_I8, KXD_I8, -128},
        {KXD_I16, -32768, KXD_I16, KXD_I16, -32768},
        {KXD_I32, -2147483648.0, KXD_I32, KXD_I32, -2147483648.0},
        {KXD_U32, 2147483648.0, KXD_U32, KXD_I32, -2147483648.0},  // U32 4294967295 is the -1
        {KXD_F64, -2147483648.0, KXD_F32, KXD_I32, -2147483648.0},
        {KXD_I32, -128, KXD_I16, KXD_I8, -128},
        {KXD_F32, -32768, KXD_F64, KXD_I16, -32768},
        {KXD_I8, -128, KXD_I8, KXD_U8, 0},  // unsigned: 128 / 255
        {KXD_I16, -32768, KXD_I16, KXD_U16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.operandType) + " into " + std::to_string(c.dstType));
        TypedElements a(c.operandType, std::vector<double>{c.mostNegative, c.mostNegative});
        const double minusOne = c.divisorType == KXD_U32 ? 4294967295.0 : -1;
        TypedElements b(c.divisorType, std::vector<double>{minusOne, 1});
        TypedElements dst(c.dstType, 2);
        ASSERT_EQ(kx::runTwoImage(KX_PROCESS_DIVIDE, dst.record(), a.record(), b.record()), KXE_SUCCESS);
        EXPECT_EQ(dst.at(0), c.expected);
        EXPECT_EQ(dst.at(1), c.dstType == KXD_U8 ? 128 : c.dstType == KXD_U16 ? 32768 : c.expected);
    }
}

}  // namespace
