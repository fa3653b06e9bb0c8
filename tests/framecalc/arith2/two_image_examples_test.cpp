// Worked examples of two-image arithmetic: each operand pair run into several
// destination types, since the destination type alone decides the arithmetic.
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

// One destination type with the elements and return code it must give. The code defaults to
// success, so only rows with a zero divisor name another.
struct Into {
    uint32_t type;
    std::vector<double> expected;  // rounded to single precision for an F32 destination
    KxeErrorCode result = KXE_SUCCESS;
};

// Both operand lists need the same length, and so does each expected list: the destination is
// sized from a, but the check runs over expected, so a shorter list would leave elements
// unchecked.
struct Example {
    const char* what;
    int32_t process;
    uint32_t aType;
    std::vector<double> a;
    uint32_t bType;
    std::vector<double> b;
    std::vector<Into> into;
};

// For an integer destination both operands are first reduced to its width, then combined, and the
// result wraps. So 30000 + 30000 = 60000 becomes 60000 - 65536 = -5536 in I16 and 60000 mod 256 =
// 96 in U8. Division shows the order best: -7 / 2 is -3 in I16, but in U8 the -7 is already 249
// and gives 124, and 300 / 7 in I8 starts from 44 and gives 6.
const std::vector<Example>& examples()
{
    // U32 operands are read as signed 32-bit values, so 3000000000 enters as -1294967296: halved
    // it is -647483648 in I32 and F64, while a U32 destination turns it back into 3000000000 and
    // gives 1500000000. Floating destinations keep fractions, which integer ones drop before the
    // arithmetic: 0.6 + 0.6 is 1.2 in F32 but 0 + 0 = 0 in I16. The last row needs the sum formed
    // in more than single precision, since float cannot hold 16777217 and would end at 16777216
    // instead of 16777218.
    static const std::vector<Example> table = {
        {"I16 add wraps or widens",
         KX_PROCESS_ADD,
         KXD_I16,
         {30000, -7, 100},
         KXD_I16,
         {30000, 3, -300},
         {{KXD_I16, {-5536, -4, -200}},
          {KXD_I32, {60000, -4, -200}},
          {KXD_U8, {96, 252, 56}},
          {KXD_F32, {60000, -4, -200}}}},
        {"U8 subtract",
         KX_PROCESS_SUBTRACT,
         KXD_U8,
         {3, 200},
         KXD_U8,
         {7, 100},
         {{KXD_U8, {252, 100}}, {KXD_I16, {-4, 100}}, {KXD_F64, {-4, 100}}}},
        {"I32 multiply",
         KX_PROCESS_MULTIPLY,
         KXD_I32,
         {65536, -3},
         KXD_I32,
         {65536, 5},
         {{KXD_I32, {0, -15}}, {KXD_F64, {4294967296.0, -15}}}},
        {"I16 multiply into U8", KX_PROCESS_MULTIPLY, KXD_I16, {20, -3}, KXD_I16, {13, 3}, {{KXD_U8, {4, 247}}}},
        {"F32 operands truncate before an integer add",
         KX_PROCESS_ADD,
         KXD_F32,
         {0.6, -0.6, 2.5},
         KXD_F32,
         {0.6, -0.6, -2.5},
         {{KXD_I16, {0, 0, 0}}, {KXD_F32, {1.2, -1.2, 0.0}}}},
        {"F64 operands truncate, then wrap",
         KX_PROCESS_ADD,
         KXD_F64,
         {-2.5, 300.7},
         KXD_F64,
         {0.0, 0.0},
         {{KXD_U8, {254, 44}}}},
        {"F64 beyond 2^63, NaN, infinity convert to 0",
         KX_PROCESS_ADD,
         KXD_F64,
         {1e20, kNaN, kInf},
         KXD_I16,
         {3, 3, 3},
         {{KXD_I16, {3, 3, 3}}}},
        {"I16 divide into every type",
         KX_PROCESS_DIVIDE,
         KXD_I16,
         {7, -7, 300},
         KXD_I16,
         {2, 2, 7},
         {{KXD_I16, {3, -3, 42}},
          {KXD_I32, {3, -3, 42}},
          {KXD_I8, {3, -3, 6}},
          {KXD_U8, {3, 124, 6}},
          {KXD_U16, {3, 32764, 42}},
          {KXD_U32, {3, 2147483644, 42}},
          {KXD_F32, {3.5, -3.5, 300.0 / 7.0}},
          {KXD_F64, {3.5, -3.5, 300.0 / 7.0}}}},
        {"I16 divide by zero goes on",
         KX_PROCESS_DIVIDE,
         KXD_I16,
         {12, 24, 36},
         KXD_I16,
         {2, 0, 4},
         {{KXD_I16, {6, 0, 9}, KXE_DOMAIN}}},
        {"F64 divide truncates the operands",
         KX_PROCESS_DIVIDE,
         KXD_F64,
         {7.9, -7.9},
         KXD_F64,
         {2.9, 2.9},
         {{KXD_I16, {3, -3}}, {KXD_F64, {7.9 / 2.9, -7.9 / 2.9}}}},
        {"F32 0.5 divisor",
         KX_PROCESS_DIVIDE,
         KXD_I16,
         {5},
         KXD_F32,
         {0.5},
         {{KXD_I16, {0}, KXE_DOMAIN}, {KXD_F32, {10}}}},
        {"U16 256 divisor",
         KX_PROCESS_DIVIDE,
         KXD_U16,
         {1000},
         KXD_U16,
         {256},
         {{KXD_U8, {0}, KXE_DOMAIN}, {KXD_U16, {3}}}},
        {"NaN and -0.0 divisors",
         KX_PROCESS_DIVIDE,
         KXD_F64,
         {10, 10},
         KXD_F64,
         {kNaN, -0.0},
         {{KXD_I8, {0, 0}, KXE_DOMAIN},
          {KXD_I16, {0, 0}, KXE_DOMAIN},
          {KXD_I32, {0, 0}, KXE_DOMAIN},
          {KXD_F32, {0, 0}, KXE_DOMAIN},
          {KXD_F64, {0, 0}, KXE_DOMAIN},
          {KXD_U8, {0, 0}, KXE_DOMAIN},
          {KXD_U16, {0, 0}, KXE_DOMAIN},
          {KXD_U32, {0, 0}, KXE_DOMAIN}}},
        {"infinite divisor", KX_PROCESS_DIVIDE, KXD_F64, {10}, KXD_F64, {kInf}, {{KXD_F64, {0.0}}}},
        {"I32 most negative by -1",
         KX_PROCESS_DIVIDE,
         KXD_I32,
         {-2147483648.0},
         KXD_I32,
         {-1},
         {{KXD_I32, {-2147483648.0}}, {KXD_I16, {0}}, {KXD_F64, {2147483648.0}}}},
        {"U32 reads as I32",
         KX_PROCESS_ADD,
         KXD_U32,
         {3000000000.0, 4294967295.0},
         KXD_U32,
         {0, 0},
         {{KXD_F64, {-1294967296.0, -1}}, {KXD_U32, {3000000000.0, 4294967295.0}}, {KXD_I32, {-1294967296.0, -1}}}},
        {"U32 minus I32", KX_PROCESS_SUBTRACT, KXD_U32, {0}, KXD_I32, {-1}, {{KXD_F64, {1}}}},
        {"U32 divide",
         KX_PROCESS_DIVIDE,
         KXD_U32,
         {3000000000.0},
         KXD_U32,
         {2},
         {{KXD_U32, {1500000000}}, {KXD_I32, {-647483648}}, {KXD_F64, {-647483648}}}},
        {"F32 overflow gives infinity", KX_PROCESS_MULTIPLY, KXD_F64, {1e20}, KXD_F64, {1e20}, {{KXD_F32, {kInf}}}},
        {"integers enter F32 arithmetic unrounded",
         KX_PROCESS_ADD,
         KXD_I32,
         {16777217},
         KXD_I32,
         {1},
         {{KXD_F32, {16777218}}}},
    };
    return table;
}

TEST(TwoImageExamples, EachDestinationTypeGivesItsResult)
{
    for (const Example& ex : examples()) {
        for (const Into& into : ex.into) {
            // Names the row and destination in each failure message, since one loop runs the whole
            // table.
            SCOPED_TRACE(std::string(ex.what) + ", destination type " + std::to_string(into.type));
            TypedElements a(ex.aType, ex.a);
            TypedElements b(ex.bType, ex.b);
            TypedElements dst(into.type, ex.a.size());
            ASSERT_EQ(kx::runTwoImage(ex.process, dst.record(), a.record(), b.record()), into.result);
            for (std::size_t k = 0; k < into.expected.size(); ++k) {
                double expected = into.expected[k];
                // The table holds doubles such as 300.0 / 7.0, so they are rounded to what an F32
                // element can store before the bits are compared.
                if (into.type == KXD_F32) expected = static_cast<float>(expected);
                // Comparing bits tells +0.0 from -0.0, so 10 divided by infinity has to give a
                // positive zero.
                EXPECT_TRUE(kxtest::sameBits(dst.at(k), expected)) << "element " << k << ": " << dst.at(k);
            }
        }
    }
}

}  // namespace
