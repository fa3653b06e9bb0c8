// The five typed interpolations against the scalar model, their colour
// transform, and their borders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bayer_model.h"
#include "framecalc.h"
#include "kx_test_support.h"
#include "pixel_buffer.h"

namespace {

using bayer_model::Colour;
using bayer_test::PixelBuffer;

// Runs one set of tests over five sample types. Typed maps a sample type to its exported function,
// and interpolate builds the records and calls that function with a Colour and a pattern code. The
// results are compared with the scalar model, with pure-colour mosaics, or with bytes worked out
// by hand. The primary template has no definition, so a sample type without a specialisation fails
// to compile.
template <class T>
struct Typed;
template <>
struct Typed<uint8_t> {
    static constexpr auto run = &MathBayerInterpolateU8;
};
template <>
struct Typed<uint16_t> {
    static constexpr auto run = &MathBayerInterpolateU16;
};
template <>
struct Typed<int16_t> {
    static constexpr auto run = &MathBayerInterpolateI16;
};
template <>
struct Typed<uint32_t> {
    static constexpr auto run = &MathBayerInterpolateU32;
};
template <>
struct Typed<int32_t> {
    static constexpr auto run = &MathBayerInterpolateI32;
};

// The record's type is deliberately wrong: the functions must not look at it.
template <class T>
KxeErrorCode interpolate(PixelBuffer& out, std::vector<T>& samples, uint32_t w, uint32_t h, const Colour& c,
                         uint16_t pattern)
{
    // The destination record carries sizes of 0 x 0, so the frame size has to come from the source
    // record.
    KxdDataStruct dst = out.record();
    KxdDataStruct src = kxtest::recordOf(samples, KXD_F64, w, h);
    // Gains and offsets go in as red, green, blue, while pixels come out as blue, green, red. The
    // -7 is not passed to the model, so a result that depended on it would fail the comparison.
    return Typed<T>::run(&dst, &src, c.shift, c.red.gain, c.green.gain, c.blue.gain, c.red.offset, c.green.offset,
                         c.blue.offset, -7, pattern);
}

// Offsets and shift that spread T's whole range over the bytes 0 to 255, so
// a wrong average or an overflowing sum shows in the result.
template <class T>
Colour spreadColour()
{
    // For int16_t the offset is -32768 and the shift 8: -32768 becomes 0, and 32767 becomes 65535
    // >> 8 = 255. The 32-bit types reach the same ends with a shift of 24.
    const int32_t low = std::is_signed_v<T> ? static_cast<int32_t>(std::numeric_limits<T>::min()) : 0;
    const uint16_t shift = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 8 : 24;
    return {{low, 1.0}, {low, 1.0}, {low, 1.0}, shift};
}

// Distinct gains (one saturating) and offsets per channel.
template <class T>
Colour mixedColour()
{
    Colour c = spreadColour<T>();
    // Computed in 64 bits because the span of int32_t, 4294967295, does not fit in 32 signed bits.
    const int64_t quarter = (int64_t{std::numeric_limits<T>::max()} - std::numeric_limits<T>::min()) / 4;
    c.red.gain = 0.6;
    c.green.gain = 1.37;
    // The quarter is 63 for uint8_t and 16383 for int16_t, where the green offset becomes -32768 +
    // 16383 = -16385. Green values in the lowest quarter of the range thus fall below the offset
    // and must come out as 0.
    c.green.offset = static_cast<int32_t>(c.green.offset + quarter);
    c.blue.gain = 2.0;
    c.shift = static_cast<uint16_t>(c.shift + 1);
    return c;
}

struct Size {
    uint32_t w, h;
};

// 2 x 2, 2 x H, W x 2, odd and even in both directions.
const std::vector<Size> kSizes = {{2, 2}, {2, 3}, {2, 6}, {3, 2}, {6, 2}, {3, 3},
                                  {4, 4}, {7, 5}, {8, 6}, {9, 8}, {6, 9}, {35, 39}};
// The four codes and some outside 1 to 4.
const std::vector<uint16_t> kPatterns = {KX_BAYER_RGGB, KX_BAYER_GBRG, KX_BAYER_BGGR, KX_BAYER_GRBG, 0, 5, 65535};

// Holds no state; it only gives the typed tests a name to be instantiated under for each sample
// type.
template <class T>
class TypedInterpolation : public ::testing::Test {};

using SampleTypes = ::testing::Types<uint8_t, uint16_t, int16_t, uint32_t, int32_t>;
TYPED_TEST_SUITE(TypedInterpolation, SampleTypes);

TYPED_TEST(TypedInterpolation, MatchesModelOnRandomMosaics)
{
    using T = TypeParam;
    std::mt19937 rng(20240605);
    for (const Size size : kSizes) {
        std::vector<T> samples = bayer_model::randomSamples<T>(size.w * size.h, rng);
        const bayer_model::Frame frame = bayer_model::frameOf(samples, size.w, size.h);
        // Codes outside 1 to 4 go to the model as well, so they too have defined pixels and are
        // not treated as errors.
        for (const uint16_t pattern : kPatterns)
            for (const Colour& colour : {spreadColour<T>(), mixedColour<T>()}) {
                SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h) + ", pattern " +
                             std::to_string(pattern) + ", shift " + std::to_string(colour.shift));
                PixelBuffer out(size.w * size.h);
                ASSERT_EQ(interpolate(out, samples, size.w, size.h, colour, pattern), KXE_SUCCESS);
                EXPECT_EQ(out.pixels(), bayer_model::typedPixels(frame, pattern, colour));
                EXPECT_TRUE(out.guardIntact());
            }
    }
}

// For each code, a mosaic holding 200 at the sites of one colour and 0
// elsewhere comes out as that colour alone, in blue, green, red order.
TYPED_TEST(TypedInterpolation, PureColoursKeepTheirByte)
{
    using T = TypeParam;
    constexpr uint32_t w = 7, h = 5;
    // No offset, gain or shift alters the samples, so 200 must arrive as 200, and it fits the byte
    // without clamping.
    const Colour unit{{0, 1.0}, {0, 1.0}, {0, 1.0}, 0};
    // Stepping by one relies on the four codes being consecutive numbers.
    for (int pattern = KX_BAYER_RGGB; pattern <= KX_BAYER_GRBG; ++pattern)
        for (int byte = 0; byte < 3; ++byte) {
            SCOPED_TRACE("pattern " + std::to_string(pattern) + ", byte " + std::to_string(byte));
            std::vector<T> samples(w * h);
            for (uint32_t i = 0; i < h; ++i)
                for (uint32_t j = 0; j < w; ++j) {
                    const bayer_model::Kind kind = bayer_model::kindOf(pattern, i, j);
                    // Turns a site's kind into its byte position in the pixel. Whatever is neither
                    // blue nor red counts as green.
                    const int site = kind == bayer_model::Kind::Blue ? 0 : kind == bayer_model::Kind::Red ? 2 : 1;
                    samples[i * w + j] = site == byte ? T{200} : T{0};
                }
            PixelBuffer out(w * h);
            ASSERT_EQ(interpolate(out, samples, w, h, unit, static_cast<uint16_t>(pattern)), KXE_SUCCESS);
            // The borders keep the G B / R G layout of code 2; with odd sizes
            // that layout holds at every border too.
            const bool wholeFrame = pattern == KX_BAYER_GBRG;
            // For the other codes only the interior is checked: rows 1 to 3 and columns 1 to 5 of
            // the 7 x 5 frame.
            for (uint32_t i = wholeFrame ? 0 : 1; i < (wholeFrame ? h : h - 1); ++i)
                for (uint32_t j = wholeFrame ? 0 : 1; j < (wholeFrame ? w : w - 1); ++j) {
                    std::vector<uint8_t> expected(3, 0);
                    expected[byte] = 200;
                    EXPECT_EQ(out.pixelBytes(3 * (i * w + j), 3), expected) << "pixel " << i << ", " << j;
                }
        }
}

TYPED_TEST(TypedInterpolation, SourcesBelowTwoByTwoWriteNothing)
{
    using T = TypeParam;
    for (const Size size : std::vector<Size>{{0, 0}, {1, 1}, {1, 6}, {6, 1}, {0, 4}, {4, 0}}) {
        SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
        // 36 samples are more than any of these sizes names, so the refusal must follow from the
        // sizes.
        std::vector<T> samples(36, T{9});
        PixelBuffer out(36);
        EXPECT_EQ(interpolate(out, samples, size.w, size.h, spreadColour<T>(), KX_BAYER_RGGB), KXE_NO_DATA);
        EXPECT_TRUE(out.untouched());
    }
    // Here the size is large enough and only the samples are missing; this too must be refused
    // before anything is written.
    std::vector<T> none;
    PixelBuffer out(4);
    EXPECT_EQ(interpolate(out, none, 2, 2, spreadColour<T>(), KX_BAYER_RGGB), KXE_NO_DATA);
    EXPECT_TRUE(out.untouched());
}

// Interpolates one mosaic with the codes 0 to 5 and compares each result with that of code 0.
// Border pixels must be identical, and for the four real codes at least one interior pixel must
// differ, or the code would have had no effect.
TEST(TypedInterpolationPattern, ChangesOnlyTheInterior)
{
    constexpr uint32_t w = 9, h = 7;
    std::mt19937 rng(7);
    std::vector<uint16_t> samples = bayer_model::randomSamples<uint16_t>(w * h, rng);
    const Colour colour{{0, 1.0}, {0, 1.0}, {0, 1.0}, 8};
    std::vector<std::vector<uint8_t>> results;
    // Starting at 0 makes the index into results equal to the pattern code, which the comparisons
    // below rely on.
    for (uint16_t pattern = 0; pattern <= 5; ++pattern) {
        PixelBuffer out(w * h);
        ASSERT_EQ(interpolate(out, samples, w, h, colour, pattern), KXE_SUCCESS);
        results.push_back(out.pixels());
    }
    auto pixel = [&](const std::vector<uint8_t>& r, uint32_t i, uint32_t j) {
        return std::vector<uint8_t>(r.begin() + 3 * (i * w + j), r.begin() + 3 * (i * w + j) + 3);
    };
    for (std::size_t k = 1; k < results.size(); ++k) {
        bool interiorDiffers = false;
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; ++j) {
                const bool border = i == 0 || i == h - 1 || j == 0 || j == w - 1;
                if (border)
                    EXPECT_EQ(pixel(results[k], i, j), pixel(results[0], i, j)) << "code index " << k;
                else
                    interiorDiffers |= pixel(results[k], i, j) != pixel(results[0], i, j);
            }
        // Code 5 is left out because its result is expected to equal that of code 0.
        if (k >= KX_BAYER_RGGB && k <= KX_BAYER_GRBG) {
            EXPECT_TRUE(interiorDiffers) << "pattern " << k;
        }
    }
    EXPECT_EQ(results[5], results[0]);  // 5 and 0 both repeat column 0
}

// Colour transform cases on a constant 3 x 3 mosaic, where every
// interpolated value equals the sample.
struct TransformCase {
    const char* name;
    uint32_t type;
    // 64 bits wide so that one table can hold both 4000000000 for U32 and negative samples for the
    // signed types.
    int64_t sample;
    Colour colour;
    // Expected bytes in output order, the reverse of Colour, which lists red first: gains of 1, 2
    // and 0.5 on a sample of 100 give blue 50, green 200, red 100.
    uint8_t blue, green, red;
};

Colour same(int32_t offset, double gain, uint16_t shift)
{
    return {{offset, gain}, {offset, gain}, {offset, gain}, shift};
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

// Some rows pin down the arithmetic. 3 * 0.9 = 2.7 gives 2. The I32 span is 2147483647 +
// 2147483648 = 4294967295, and shifted by 25 it is 127; a signed 32-bit difference would wrap to
// -1. With gain 1e300 and shift 31 the result is 255 only if the gain comes before the shift,
// since 100 >> 31 is 0.
const TransformCase kTransformCases[] = {
    {"value equal to offset", KXD_U16, 100, same(100, 1.0, 0), 0, 0, 0},
    {"value below offset", KXD_U16, 99, same(100, 1.0, 0), 0, 0, 0},
    {"negative I16 with offset 0", KXD_I16, -5, same(0, 1.0, 0), 0, 0, 0},
    {"negative I32 with offset 0", KXD_I32, -100000, same(0, 1.0, 0), 0, 0, 0},
    {"negative I16 above a negative offset", KXD_I16, -100, same(-300, 1.0, 0), 200, 200, 200},
    {"shift 8 on 65535", KXD_U16, 65535, same(0, 1.0, 8), 255, 255, 255},
    {"shift 8 on 255", KXD_U16, 255, same(0, 1.0, 8), 0, 0, 0},
    {"12-bit data, shift 4", KXD_U16, 4095, same(0, 1.0, 4), 255, 255, 255},
    {"gain 2 saturates", KXD_U16, 210, same(10, 2.0, 0), 255, 255, 255},
    {"gain truncates toward zero", KXD_U16, 3, same(0, 0.9, 0), 2, 2, 2},
    {"U32 4000000000", KXD_U32, 4000000000, same(0, 1.0, 0), 255, 255, 255},
    {"U32 4000000000, shift 8", KXD_U32, 4000000000, same(0, 1.0, 8), 255, 255, 255},
    {"I32 span of 2^32 above offset", KXD_I32, 2147483647, same(kMin32, 1.0, 25), 127, 127, 127},
    {"shift 32 shifts nothing", KXD_U16, 200, same(0, 1.0, 32), 200, 200, 200},
    {"shift 33 shifts by 1", KXD_U16, 200, same(0, 1.0, 33), 100, 100, 100},
    {"negative gain gives 0", KXD_U16, 100, same(0, -1.0, 0), 0, 0, 0},
    {"negative gain with a shift gives 0", KXD_I32, 1000000, same(0, -3.0, 4), 0, 0, 0},
    {"NaN gain gives 0", KXD_U16, 100, same(0, kNaN, 0), 0, 0, 0},
    {"gain beyond 2^63 saturates", KXD_U8, 100, same(0, 1e300, 31), 255, 255, 255},
    {"gains per channel", KXD_U8, 100, {{0, 1.0}, {0, 2.0}, {0, 0.5}, 0}, 50, 200, 100},
    {"offsets per channel", KXD_U8, 100, {{10, 1.0}, {20, 1.0}, {30, 1.0}, 0}, 70, 80, 90},
};

template <class T>
std::vector<uint8_t> constantMosaic(int64_t sample, const Colour& colour)
{
    std::vector<T> samples(9, static_cast<T>(sample));
    PixelBuffer out(9);
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_EQ(interpolate(out, samples, 3, 3, colour, KX_BAYER_RGGB), KXE_SUCCESS);
    return out.pixels();
}

// Turns the type code of a table row into the template argument. The default branch serves
// KXD_I32, and a new type in the table needs a case of its own or it would run as int32_t.
std::vector<uint8_t> constantMosaicOf(uint32_t type, int64_t sample, const Colour& colour)
{
    switch (type) {
    case KXD_U8: return constantMosaic<uint8_t>(sample, colour);
    case KXD_U16: return constantMosaic<uint16_t>(sample, colour);
    case KXD_I16: return constantMosaic<int16_t>(sample, colour);
    case KXD_U32: return constantMosaic<uint32_t>(sample, colour);
    default: return constantMosaic<int32_t>(sample, colour);
    }
}

TEST(TypedInterpolationTransform, EdgeCases)
{
    for (const TransformCase& c : kTransformCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> pixels = constantMosaicOf(c.type, c.sample, c.colour);
        // All nine pixels are checked: one interior pixel and eight on the border, so the
        // transform is tested on both.
        for (std::size_t p = 0; p < 9; ++p)
            EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 3 * p, pixels.begin() + 3 * p + 3),
                      (std::vector<uint8_t>{c.blue, c.green, c.red}))
                << "pixel " << p;
    }
}

}  // namespace
