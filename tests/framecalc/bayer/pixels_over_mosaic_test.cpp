// The exported Bayer functions called with their pixels in the mosaic's own
// buffer give the pixels they give from separate buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "framecalc.h"

namespace {

// Runs each exported function twice on the same mosaic, first with pixels in a buffer of their
// own, then with pixels inside the mosaic's buffer, and compares the bytes. In the second run the
// output overwrites samples, so a function that read them after writing there would interpolate
// its own pixels. The table hides the differing signatures behind one callable, and the test loop
// alone decides where the pixels go.
constexpr uint32_t kSide = 32;

struct Case {
    const char* what;
    std::size_t sampleBytes;  // per sample
    uint32_t pixelsPerSide;
    std::size_t pixelOffset;  // where the pixels start in the mosaic's buffer
    std::function<KxeErrorCode(unsigned char* samples, unsigned char* pixels)> run;
};

KxdDataStruct record(void* data, uint32_t side, uint32_t type) { return {data, side, side, type, 1, 0, 0, 0, 0}; }

// The function is a template argument, so each instance is a plain function with the two-pointer
// signature that Case::run expects. Shift 0, unit gains and zero offsets pass the means through
// unchanged.
template <auto Function, uint32_t Type>
KxeErrorCode typed(unsigned char* samples, unsigned char* pixels)
{
    KxdDataStruct in = record(samples, kSide, Type), out = record(pixels, kSide, KXD_RGB24);
    return Function(&out, &in, 0, 1.0, 1.0, 1.0, 0, 0, 0, 0, 1);
}

TEST(PixelsOverMosaic, GiveThePixelsOfSeparateBuffers)
{
    // The overlap differs by case: 3072 pixel bytes outrun the 1024 bytes of U8 samples and the
    // 2048 of U16, but with their 64-byte offset they stay within the 4096 of I32.
    const Case cases[] = {
        {"U8", 1, kSide, 0, typed<&MathBayerInterpolateU8, KXD_U8>},
        {"U16", 2, kSide, 0, typed<&MathBayerInterpolateU16, KXD_U16>},
        {"I32 starting inside the mosaic", 4, kSide, 64, typed<&MathBayerInterpolateI32, KXD_I32>},
        {"U16Devevoze", 2, kSide, 0,
         [](unsigned char* s, unsigned char* p) {
             KxdDataStruct in = record(s, kSide, KXD_U16), out = record(p, kSide, KXD_RGB24);
             return MathBayerInterpolateU16Devevoze(&out, &in, 0);
         }},
        {"U8xxx", 1, kSide, 0,
         [](unsigned char* s, unsigned char* p) {
             KxdDataStruct in = record(s, kSide, KXD_U8), out = record(p, kSide, KXD_RGB24);
             return MathBayerInterpolateU8xxx(&out, &in);
         }},
        {"strided", 2, kSide, 0,
         [](unsigned char* s, unsigned char* p) {
             return MathBayerInterpolate(reinterpret_cast<RGBTRIPLE*>(p), kSide, kSide, reinterpret_cast<uint16_t*>(s),
                                         kSide, 0, 0);
         }},
        {"halving starting one mosaic row in", 2, kSide / 2, kSide * 2,
         [](unsigned char* s, unsigned char* p) {
             KxdDataStruct in = record(s, kSide, KXD_U16), out = record(p, kSide / 2, KXD_RGB24);
             return MathBayerSimple(&out, &in, 0);
         }},
    };
    for (const Case& c : cases) {
        const std::size_t pixelBytes = std::size_t{c.pixelsPerSide} * c.pixelsPerSide * 3;
        auto mosaic = [&] {
            // Room for the widest samples, 4 bytes each, plus the offset and all pixels, so pixels
            // reaching beyond the samples still lie in the buffer.
            std::vector<unsigned char> m(kSide * kSide * 4 + pixelBytes + c.pixelOffset);
            for (uint32_t i = 0; i < kSide * kSide; ++i) {
                // The values stay at or below 250, so they fit a single byte, and neighbouring
                // samples differ, which makes a misread sample visible.
                const uint32_t v = (i * 37) % 251;
                std::memcpy(m.data() + c.sampleBytes * i, &v, c.sampleBytes);  // little-endian low bytes
            }
            return m;
        };
        std::vector<unsigned char> apart = mosaic(), apartPixels(pixelBytes);
        ASSERT_EQ(c.run(apart.data(), apartPixels.data()), KXE_SUCCESS) << c.what;
        // The mosaic is built anew because the run about to follow destroys its samples.
        std::vector<unsigned char> shared = mosaic();
        unsigned char* pixels = shared.data() + c.pixelOffset;
        ASSERT_EQ(c.run(shared.data(), pixels), KXE_SUCCESS) << c.what;
        EXPECT_EQ(std::memcmp(pixels, apartPixels.data(), pixelBytes), 0) << c.what;
    }
}

}  // namespace
