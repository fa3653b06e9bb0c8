/*
 * Checks the size expected for each element type code and the element count made from a record's
 * xSize and ySize. Both tests walk a table and name the failing case.
 */
#include <gtest/gtest.h>

#include "element_rules.h"

namespace {

TEST(ElementRules, SizeOfEveryCode)
{
    const struct {
        uint32_t type;
        uint32_t size;
    } cases[] = {
        {1, 1}, {6, 1}, {2, 2}, {7, 2},  {0, 2}, {12, 2}, {13, 2}, {16, 2},  {255, 2},        {3, 4},
        {4, 4}, {8, 4}, {9, 4}, {10, 4}, {5, 8}, {11, 3}, {15, 3}, {14, 12}, {0xFFFFFFFF, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::elementSize(c.type), c.size) << "type " << c.type;
}

// The product is kept to 32 bits and read as signed: 46341 x 46341 = 2147488281, less 2^32, is
// -2147479015.
TEST(ElementRules, CountIsSignedThirtyTwoBitProduct)
{
    const struct {
        uint32_t x, y;
        int32_t count;
    } cases[] = {
        {2, 3, 6},
        {0, 1000, 0},
        {65536, 32768, INT32_MIN},  // 2^31 reads as negative: no elements
        {65536, 65536, 0},          // 2^32 wraps to 0
        {46341, 46341, -2147479015},
        {65535, 32768, 2147450880},
    };
    for (const auto& c : cases) {
        KxdDataStruct rec{};
        rec.xSize = c.x;
        rec.ySize = c.y;
        EXPECT_EQ(kx::elementCount(rec), c.count) << c.x << " x " << c.y;
    }
}

}  // namespace
