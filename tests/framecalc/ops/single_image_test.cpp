/*
 * Checks single-image operations against a scalar model, then against hand-worked values, refused
 * calls and the public Math calls. The model works one element at a time: modelRead turns source
 * bytes into a double, modelOp computes in double, and modelStore narrows the result to the
 * destination's bytes. sourceBytes builds its inputs with modelStore too, so a change to the
 * storing rule moves both inputs and expectations; WorkedExamples pins that rule with literal
 * numbers. Records refer to the tests' own vectors, which must stay alive and unresized while a
 * record is in use. The instance test depends on its call order, because process, operand and
 * constants carry over between calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "framecalc.h"
#include "kx_test_support.h"
#include "ops/single_image.h"

namespace {

using kxtest::recordOf;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- A scalar model of the reading, operation and storing rules ----------

// Bytes of one element of a numeric type, read as the operations read it.
double modelRead(uint32_t type, const unsigned char* p)
{
    // Copying through memcpy avoids alignment and aliasing trouble, as p points into a plain byte
    // buffer. Integers of up to 32 bits and floats convert to double exactly, so reading adds no
    // rounding.
    switch (type) {
    case KXD_I8: {
        int8_t v;
        std::memcpy(&v, p, 1);
        return v;
    }
    case KXD_I16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case KXD_I32:
    case KXD_U32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }  // U32 reads as signed
    case KXD_F32: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case KXD_F64: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    case KXD_U8: return *p;
    // A type without a case of its own is read as unsigned 16 bits, which agrees with the two-byte
    // fallback size in modelStore.
    default: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    }
}

// The stored bytes of r in a numeric type.
std::vector<unsigned char> modelStore(uint32_t type, double r)
{
    std::vector<unsigned char> out(type == KXD_F64                                           ? 8
                                   : (type == KXD_I32 || type == KXD_U32 || type == KXD_F32) ? 4
                                   : (type == KXD_I8 || type == KXD_U8)                      ? 1
                                                                                             : 2);
    if (type == KXD_F32) {
        const float f = static_cast<float>(r);
        std::memcpy(out.data(), &f, 4);
    } else if (type == KXD_F64) {
        std::memcpy(out.data(), &r, 8);
    } else {
        // Integer stores truncate toward zero through int64 and then keep the low bytes: 300.7
        // becomes 300 = 0x12C, which leaves 0x2C = 44 in one byte. NaN and magnitudes of 2^63 or
        // more store 0; the test must come before the cast, since converting such a double to
        // int64 is undefined behaviour.
        uint64_t bits = 0;
        if (!std::isnan(r) && std::fabs(r) < 9223372036854775808.0)
            bits = static_cast<uint64_t>(static_cast<int64_t>(r));
        std::memcpy(out.data(), &bits, out.size());  // little-endian: the low bytes are the low bits
    }
    return out;
}

// Sets domain but does not clear it, so one flag passed through a whole run of elements tells
// whether at least one was outside the domain. The caller must start it at false.
double modelOp(int32_t op, double v, double a, double b, bool& domain)
{
    switch (op) {
    // The lower bound is tested first, so it wins when the bounds are reversed: with a = 1000 and
    // b = 10, 5 gives 1000 and 2000 gives 10. A NaN value or NaN a yields a, while a NaN b sets no
    // upper limit because v > b is then false.
    case KX_PROCESS_CLAMP: return (v < a || std::isnan(v) || std::isnan(a)) ? a : (v > b ? b : v);
    // Both ends are exclusive. A NaN b leaves the band open above, whereas a NaN a makes every
    // result 0.
    case KX_PROCESS_BAND: return (a < v && (v < b || std::isnan(b))) ? 1 : 0;
    case KX_PROCESS_ADD_CONSTANT: return v + a;
    case KX_PROCESS_SUBTRACT_CONSTANT: return v - a;
    case KX_PROCESS_MULTIPLY_CONSTANT: return v * a;
    // Dividing by zero or NaN gives 0 and, unlike the logarithms and the square root, raises no
    // domain flag.
    case KX_PROCESS_DIVIDE_CONSTANT: return (a == 0 || std::isnan(a)) ? 0 : v / a;
    case KX_PROCESS_LOG10:
        // Written as v > 0 so that NaN fails along with zero and negatives; all of them give 0 and
        // set the flag. Positive infinity passes. The natural logarithm and square root below
        // follow the same rule, so even the root of 0 counts as a domain error.
        if (v > 0) return std::log10(v);
        domain = true;
        return 0;
    case KX_PROCESS_LN:
        if (v > 0) return std::log(v);
        domain = true;
        return 0;
    case KX_PROCESS_SQRT:
        if (v > 0) return std::sqrt(v);
        domain = true;
        return 0;
    // Zero and NaN give 0 without a domain error.
    case KX_PROCESS_RECIPROCAL: return (v == 0 || std::isnan(v)) ? 0 : 1 / v;
    default: return v;
    }
}

// Source values that hit the wrap, truncation, sign and NaN boundaries once stored in `type`.
std::vector<unsigned char> sourceBytes(uint32_t type, int* count)
{
    // The list holds doubles, and each type gets its own narrowed version: 256 becomes 0 in a
    // one-byte type, and 2147483648 becomes the most negative value when read back as I32. 2^63 is
    // the first positive magnitude that integer stores turn into 0. The element count is the same
    // for all types, though several entries may collapse to equal bytes.
    const double values[] = {0,
                             1,
                             -1,
                             2,
                             2.5,
                             -2.5,
                             7,
                             100,
                             127,
                             128,
                             255,
                             256,
                             300.7,
                             1000,
                             -7,
                             32767,
                             32768,
                             -32769,
                             65535,
                             65536,
                             40000,
                             2147483647.0,
                             2147483648.0,
                             -2147483648.0,
                             4294967295.0,
                             3e9,
                             1e20,
                             -1e20,
                             9223372036854775808.0,
                             kNaN,
                             kInf,
                             -kInf,
                             -0.0,
                             0.01};
    std::vector<unsigned char> bytes;
    for (double v : values) {
        // Integer sources take the value's low bits; floating sources the value itself.
        const std::vector<unsigned char> one = modelStore(type, v);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    *count = static_cast<int>(std::size(values));
    return bytes;
}

// An operation added to modelOp is swept only if it is listed here too. KX_PROCESS_CONVERT has no
// case in the model and takes its default, which returns the value unchanged.
const int32_t kOps[] = {
    KX_PROCESS_CLAMP,
    KX_PROCESS_BAND,
    KX_PROCESS_ADD_CONSTANT,
    KX_PROCESS_SUBTRACT_CONSTANT,
    KX_PROCESS_MULTIPLY_CONSTANT,
    KX_PROCESS_DIVIDE_CONSTANT,
    KX_PROCESS_LOG10,
    KX_PROCESS_LN,
    KX_PROCESS_SQRT,
    KX_PROCESS_RECIPROCAL,
    KX_PROCESS_CONVERT,
};

// Every operation, every source and destination type, several constants: the
// library and the model agree bit for bit.
TEST(SingleImage, EveryOperationAndTypePairMatchesTheModel)
{
    // Besides ordinary bounds, the pairs cover a zero divisor, a NaN in either constant and
    // reversed bounds (1000 above 10).
    const double constants[][2] = {{2.5, 7.9}, {-3.7, 1000}, {0, 0}, {kNaN, 5}, {1000, 10}, {1, kNaN}};
    for (uint32_t srcType = 1; srcType <= 8; ++srcType) {
        int n = 0;
        std::vector<unsigned char> src = sourceBytes(srcType, &n);
        const uint32_t srcSize = static_cast<uint32_t>(src.size()) / n;
        KxdDataStruct s = recordOf(src, srcType, static_cast<uint32_t>(n));
        for (uint32_t dstType = 1; dstType <= 8; ++dstType) {
            const std::size_t dstSize = modelStore(dstType, 0).size();
            for (int32_t op : kOps) {
                for (const auto& c : constants) {
                    // The 0xAB filler makes an element the library skipped stand out, as zeros
                    // would often match an expected 0.
                    std::vector<unsigned char> dst(dstSize * n, 0xAB);
                    KxdDataStruct d = recordOf(dst, dstType, static_cast<uint32_t>(n));
                    // Reset for each combination, since modelOp only ever raises the flag.
                    bool domain = false;
                    std::vector<unsigned char> expected;
                    for (int k = 0; k < n; ++k) {
                        const double v = modelRead(srcType, src.data() + k * srcSize);
                        const auto one = modelStore(dstType, modelOp(op, v, c[0], c[1], domain));
                        expected.insert(expected.end(), one.begin(), one.end());
                    }
                    const KxeErrorCode rc = kx::runSingleImage(op, d, s, c[0], c[1]);
                    // KXE_DOMAIN is not a refusal: the byte comparison that follows still expects
                    // the full output, with 0 in the offending elements.
                    ASSERT_EQ(rc, domain ? KXE_DOMAIN : KXE_SUCCESS)
                        << "op " << op << " src " << srcType << " dst " << dstType;
                    // Comparing bytes rather than numbers lets a NaN match itself and tells -0.0
                    // from 0.0, so F32 and F64 results must agree to the last bit.
                    ASSERT_EQ(dst, expected)
                        << "op " << op << " src " << srcType << " dst " << dstType << " A " << c[0] << " B " << c[1];
                }
            }
        }
    }
}

// Runs one operation on a fresh destination of the source's length. src is taken by value so that
// callers can pass temporaries and the record still has a named vector to refer to. Dst and Src
// must fit the type codes given beside them; nothing here checks that.
template <class Dst, class Src>
std::vector<Dst> apply(int32_t op, std::vector<Src> src, uint32_t srcType, uint32_t dstType, double a, double b,
                       KxeErrorCode* rc)
{
    std::vector<Dst> dst(src.size());
    KxdDataStruct s = recordOf(src, srcType);
    KxdDataStruct d = recordOf(dst, dstType);
    *rc = kx::runSingleImage(op, d, s, a, b);
    return dst;
}

TEST(SingleImage, WorkedExamples)
{
    KxeErrorCode rc{};
    // Adding 2.5 to 1000 gives 1002.5, truncated to 1002 = 0x3EA; the low byte 0xEA reads as -22
    // in I8 and 234 in U8. For -7 the sum -4.5 truncates to -4, not -5.
    const std::vector<int16_t> in = {0, 1, -1, 300, 1000, -7};
    EXPECT_EQ(apply<int8_t>(KX_PROCESS_ADD_CONSTANT, in, KXD_I16, KXD_I8, 2.5, 0, &rc),
              (std::vector<int8_t>{2, 3, 1, 46, -22, -4}));
    EXPECT_EQ(apply<uint8_t>(KX_PROCESS_ADD_CONSTANT, in, KXD_I16, KXD_U8, 2.5, 0, &rc),
              (std::vector<uint8_t>{2, 3, 1, 46, 234, 252}));
    EXPECT_EQ(apply<float>(KX_PROCESS_ADD_CONSTANT, in, KXD_I16, KXD_F32, 2.5, 0, &rc),
              (std::vector<float>{2.5f, 3.5f, 1.5f, 302.5f, 1002.5f, -4.5f}));
    // Reversed bounds: 5 and 500 lie below A and become 1000 = 0x3E8, stored as 0xE8 = 232, while
    // 2000 exceeds B and becomes 10.
    EXPECT_EQ(apply<uint8_t>(KX_PROCESS_CLAMP, std::vector<int16_t>{5, 2000, 500}, KXD_I16, KXD_U8, 1000, 10, &rc),
              (std::vector<uint8_t>{232, 10, 232}));
    // Clamping happens in double before the store truncates, so -10 becomes -3.7 and then -3.
    EXPECT_EQ(apply<int16_t>(KX_PROCESS_CLAMP, std::vector<double>{-10.0, 0.5}, KXD_F64, KXD_I16, -3.7, 7.9, &rc),
              (std::vector<int16_t>{-3, 0}));
    EXPECT_EQ(apply<uint8_t>(KX_PROCESS_BAND, std::vector<double>{2.0, 2.5, 3.0, 7.0}, KXD_F64, KXD_U8, 2, 7, &rc),
              (std::vector<uint8_t>{0, 1, 1, 0}));
    // 0 and -1 both give 0 and cause the domain code, yet the elements after them are still
    // computed. Each apply call overwrites rc, so a check on rc speaks only for the call just
    // before it.
    EXPECT_EQ(apply<int16_t>(KX_PROCESS_SQRT, std::vector<int16_t>{4, 0, 9, -1, 16}, KXD_I16, KXD_I16, 0, 0, &rc),
              (std::vector<int16_t>{2, 0, 3, 0, 4}));
    EXPECT_EQ(rc, KXE_DOMAIN);
    // The reciprocal -1 wraps to 255, 0.5 truncates to 0, and the zero input gives 0 with a
    // success code.
    EXPECT_EQ(apply<uint8_t>(KX_PROCESS_RECIPROCAL, std::vector<int16_t>{1, -1, 2, 0}, KXD_I16, KXD_U8, 0, 0, &rc),
              (std::vector<uint8_t>{1, 255, 0, 0}));
    EXPECT_EQ(rc, KXE_SUCCESS);
    EXPECT_EQ(apply<double>(KX_PROCESS_CONVERT, std::vector<uint32_t>{4294967295u}, KXD_U32, KXD_F64, 0, 0, &rc),
              (std::vector<double>{-1.0}));
    // 1e20 does not fit in int64, so it stores 0 instead of wrapped low bits.
    EXPECT_EQ(apply<uint8_t>(KX_PROCESS_CONVERT, std::vector<double>{-0.99, 1e20}, KXD_F64, KXD_U8, 0, 0, &rc),
              (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(apply<float>(KX_PROCESS_DIVIDE_CONSTANT, std::vector<float>{3, -4}, KXD_F32, KXD_F32, 0, 0, &rc),
              (std::vector<float>{0, 0}));
    EXPECT_EQ(rc, KXE_SUCCESS);
    // A NaN lower bound replaces every element. isnan is needed because NaN does not compare equal
    // to itself.
    const auto clampNaN = apply<float>(KX_PROCESS_CLAMP, std::vector<float>{1, 2}, KXD_F32, KXD_F32, kNaN, 5, &rc);
    EXPECT_TRUE(std::isnan(clampNaN[0]) && std::isnan(clampNaN[1]));
    const auto sqrtZeros =
        apply<float>(KX_PROCESS_SQRT, std::vector<float>{0.0f, -0.0f, INFINITY}, KXD_F32, KXD_F32, 0, 0, &rc);
    // Float equality treats -0 and 0 as equal, so the sign of the zeros is not checked here; the
    // byte comparison in the model sweep covers it.
    EXPECT_EQ(sqrtZeros, (std::vector<float>{0, 0, INFINITY}));
    EXPECT_EQ(rc, KXE_DOMAIN);
}

// The same record is both destination and source, so each element has to be read before its place
// is overwritten.
TEST(SingleImage, InPlaceMultiply)
{
    std::vector<float> data = {1.5f, -2.0f, 4.0f};
    KxdDataStruct rec = recordOf(data, KXD_F32);
    EXPECT_EQ(kx::runSingleImage(KX_PROCESS_MULTIPLY_CONSTANT, rec, rec, 2.0, 0), KXE_SUCCESS);
    EXPECT_EQ(data, (std::vector<float>{3.0f, -4.0f, 8.0f}));
}

// Only the product of the sizes has to agree: 2 by 3 and 3 by 2 both hold six elements, copied in
// storage order.
TEST(SingleImage, ShapesMayDifferWhenCountsMatch)
{
    std::vector<int16_t> src = {1, 2, 3, 4, 5, 6};
    std::vector<int16_t> dst(6);
    KxdDataStruct s = recordOf(src, KXD_I16, 2, 3);
    KxdDataStruct d = recordOf(dst, KXD_I16, 3, 2);
    EXPECT_EQ(kx::runSingleImage(KX_PROCESS_CONVERT, d, s, 0, 0), KXE_SUCCESS);
    EXPECT_EQ(dst, src);
}

// Every refused call leaves the destination exactly as it was.
TEST(SingleImage, ErrorsWriteNothing)
{
    std::vector<int16_t> src = {1, 2, 3};
    std::vector<int16_t> dst = {9, 9, 9};
    const auto sRec = recordOf(src, KXD_I16);
    const auto dRec = recordOf(dst, KXD_I16);
    struct Case {
        const char* what;
        KxdDataStruct d, s;
        KxeErrorCode rc;
    };
    // Takes the record by value, so the change stays in the copy and dRec and sRec remain valid
    // for the other cases. The copies still point at the same src and dst vectors unless the
    // change replaces data.
    auto with = [](KxdDataStruct r, auto change) {
        change(r);
        return r;
    };
    // The expected codes also fix the order of the checks: an empty destination against three
    // source elements reports KXE_NO_DATA, not a count mismatch, so missing data comes before
    // counts, and counts before types.
    const Case cases[] = {
        {"null dst data", with(dRec, [](auto& r) { r.data = nullptr; }), sRec, KXE_NO_DATA},
        {"null src data", dRec, with(sRec, [](auto& r) { r.data = nullptr; }), KXE_NO_DATA},
        {"empty dst", with(dRec, [](auto& r) { r.xSize = 0; }), sRec, KXE_NO_DATA},
        {"negative count", dRec,
         with(sRec,
              [](auto& r) {
                  // 65536 * 32768 is 2^31, one more than a signed 32-bit count can hold, and such
                  // a count must be refused as no data.
                  r.xSize = 65536;
                  r.ySize = 32768;
              }),
         KXE_NO_DATA},
        {"counts differ", with(dRec, [](auto& r) { r.xSize = 2; }), sRec, KXE_COUNT_MISMATCH},
        {"C24 destination", with(dRec, [](auto& r) { r.type = KXD_C24; }), sRec, KXE_TYPE_NOT_SUPPORTED},
        {"RGB24 source", dRec, with(sRec, [](auto& r) { r.type = KXD_RGB24; }), KXE_TYPE_NOT_SUPPORTED},
        {"type 9 source", dRec, with(sRec, [](auto& r) { r.type = 9; }), KXE_TYPE_NOT_SUPPORTED},
        {"type 0 destination", with(dRec, [](auto& r) { r.type = 0; }), sRec, KXE_TYPE_NOT_SUPPORTED},
        {"count before type",
         with(dRec,
              [](auto& r) {
                  // Two faults at once, 2 elements against 3 and an unsupported type; the count
                  // mismatch must be the one reported.
                  r.xSize = 2;
                  r.type = 14;
              }),
         sRec, KXE_COUNT_MISMATCH},
    };
    // All cases share dst, so a case that wrote to it would make the later content checks fail as
    // well; the first name printed is the one to look at.
    for (const Case& c : cases) {
        EXPECT_EQ(kx::runSingleImage(KX_PROCESS_ADD_CONSTANT, c.d, c.s, 1, 0), c.rc) << c.what;
        EXPECT_EQ(dst, (std::vector<int16_t>{9, 9, 9})) << c.what;
    }
}

// A pixel is three bytes, so a count of 2 covers all six. The two refusals use a separate zeroed
// destination, because dst already equals the source and would hide a stray write.
TEST(ColourCopy, CopiesRgbPixelsAndChecksTheSource)
{
    std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> dst(6, 0);
    KxdDataStruct s = recordOf(src, KXD_RGB24, 2);
    KxdDataStruct d = recordOf(dst, KXD_RGB24, 2);
    EXPECT_EQ(kx::runColourCopy(d, s), KXE_SUCCESS);
    EXPECT_EQ(dst, src);

    std::vector<uint8_t> untouched(6, 0);
    KxdDataStruct u = recordOf(untouched, KXD_RGB24, 2);
    s.type = KXD_U8;
    EXPECT_EQ(kx::runColourCopy(u, s), KXE_TYPE_NOT_SUPPORTED);
    // The type is put back before the size is changed, so that the count is the only thing wrong
    // in the second refusal.
    s.type = KXD_RGB24;
    s.xSize = 1;
    EXPECT_EQ(kx::runColourCopy(u, s), KXE_COUNT_MISMATCH);
    EXPECT_EQ(untouched, std::vector<uint8_t>(6, 0));
}

// MathProcessData routes the single-image process codes to the operations, RGB24 outputs to the colour copy.
TEST(SingleImage, RoutedThroughTheInstance)
{
    uint32_t h = 0;
    // Asserted rather than expected, since every later call needs a valid handle.
    ASSERT_EQ(MathCreate(0, 0, &h), KXE_SUCCESS);
    std::vector<int16_t> src = {4, 9};
    std::vector<float> dst(2);
    KxdDataStruct s = recordOf(src, KXD_I16);
    KxdDataStruct d = recordOf(dst, KXD_F32);
    EXPECT_EQ(MathSetProcess(h, KX_PROCESS_SQRT, 0), KXE_SUCCESS);
    EXPECT_EQ(MathProcessData(h, &d), KXE_NO_DATA);  // operand 0 not set
    EXPECT_EQ(MathSetData(h, KX_DATA_OPERAND0, &s), KXE_SUCCESS);
    EXPECT_EQ(MathProcessData(h, &d), KXE_SUCCESS);
    EXPECT_EQ(dst, (std::vector<float>{2, 3}));

    // Operand 0 stays set from the square root, so the clamp to 5..6 works on 4 and 9 and gives 5
    // and 6.
    EXPECT_EQ(MathSetProcess(h, KX_PROCESS_CLAMP, 0), KXE_SUCCESS);
    EXPECT_EQ(MathSetConstant(h, KX_CONSTANT_A, 5.0), KXE_SUCCESS);
    EXPECT_EQ(MathSetConstant(h, KX_CONSTANT_B, 6.0), KXE_SUCCESS);
    EXPECT_EQ(MathProcessData(h, &d), KXE_SUCCESS);
    EXPECT_EQ(dst, (std::vector<float>{5, 6}));

    std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> out(6);
    KxdDataStruct rs = recordOf(rgb, KXD_RGB24, 2);
    KxdDataStruct rd = recordOf(out, KXD_RGB24, 2);
    EXPECT_EQ(MathSetData(h, KX_DATA_OPERAND0, &rs), KXE_SUCCESS);
    // The process is still the clamp with bounds 5 and 6, which would turn the bytes 1 to 4 into
    // 5. Getting them back unchanged shows that the RGB24 output type, not the process code,
    // selects the copy.
    EXPECT_EQ(MathProcessData(h, &rd), KXE_SUCCESS);
    EXPECT_EQ(out, rgb);
    EXPECT_EQ(MathDelete(h), KXE_SUCCESS);
}

}  // namespace
