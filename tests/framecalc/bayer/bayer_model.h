// A scalar model of the Bayer conversions, pixel by pixel from the rules,
// with no sharing with the library's walk: each pixel looks up its kind and
// reads its neighbours by coordinates.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "framecalc.h"

namespace bayer_model {

struct Rgb {
    int64_t b, g, r;
};

// The samples as the rules see them: S(i, j) as a wide signed value.
struct Frame {
    std::vector<int64_t> samples;
    int64_t w;
    int64_t h;

    int64_t S(int64_t i, int64_t j) const { return samples.at(static_cast<std::size_t>(i * w + j)); }
};

template <class T>
Frame frameOf(const std::vector<T>& samples, int64_t w, int64_t h)
{
    return Frame{std::vector<int64_t>(samples.begin(), samples.end()), w, h};
}

enum class Kind { Red, Blue, GreenInRedRow, GreenInBlueRow };

// The pattern table: [pattern - KX_BAYER_RGGB][2 * (i % 2) + j % 2].
inline Kind kindOf(int pattern, int64_t i, int64_t j)
{
    using enum Kind;
    static const Kind table[4][4] = {
        {Red, GreenInRedRow, GreenInBlueRow, Blue},
        {GreenInBlueRow, Blue, Red, GreenInRedRow},
        {Blue, GreenInBlueRow, GreenInRedRow, Red},
        {GreenInRedRow, Red, Blue, GreenInBlueRow},
    };
    return table[pattern - KX_BAYER_RGGB][2 * (i % 2) + j % 2];
}

inline Rgb interiorPixel(const Frame& f, int pattern, int64_t i, int64_t j)
{
    const int64_t s = f.S(i, j);
    const int64_t cross = (f.S(i, j - 1) + f.S(i, j + 1) + f.S(i - 1, j) + f.S(i + 1, j)) / 4;
    const int64_t diagonal = (f.S(i - 1, j - 1) + f.S(i - 1, j + 1) + f.S(i + 1, j - 1) + f.S(i + 1, j + 1)) / 4;
    const int64_t across = (f.S(i, j - 1) + f.S(i, j + 1)) / 2;
    const int64_t vertical = (f.S(i - 1, j) + f.S(i + 1, j)) / 2;
    switch (kindOf(pattern, i, j)) {
    case Kind::Red: return {diagonal, cross, s};
    case Kind::Blue: return {s, cross, diagonal};
    case Kind::GreenInRedRow: return {vertical, s, across};
    case Kind::GreenInBlueRow: return {across, s, vertical};
    }
    return {};
}

inline bool validPattern(int pattern) { return pattern >= KX_BAYER_RGGB && pattern <= KX_BAYER_GRBG; }

// The typed interpolation. Borders in the G B / R G layout: row 0 with row 1
// below, the last row the same with row H-2 above.
inline Rgb typedBorderRow(const Frame& f, int64_t r, int64_t n, int64_t j)
{
    const int64_t w = f.w;
    if (j == 0) return {f.S(r, 1), f.S(r, 0), f.S(n, 0)};
    if (j == w - 1) return {f.S(r, w - 2), f.S(r, w - 1), f.S(n, w - 1)};
    if (j % 2 == 1)
        return {f.S(r, j), (f.S(r, j - 1) + f.S(r, j + 1) + f.S(n, j)) / 3, (f.S(n, j - 1) + f.S(n, j + 1)) / 2};
    return {(f.S(r, j - 1) + f.S(r, j + 1)) / 2, f.S(r, j), f.S(n, j)};
}

inline Rgb typedSideColumn(const Frame& f, int64_t i, int64_t m, int64_t in)
{
    if (i % 2 == 0) return {f.S(i, in), f.S(i, m), (f.S(i - 1, m) + f.S(i + 1, m)) / 2};
    return {(f.S(i - 1, in) + f.S(i + 1, in)) / 2, (f.S(i, in) + f.S(i - 1, m) + f.S(i + 1, m)) / 3, f.S(i, m)};
}

inline std::vector<Rgb> typedValues(const Frame& f, int pattern)
{
    std::vector<Rgb> out(static_cast<std::size_t>(f.w * f.h));
    auto at = [&](int64_t i, int64_t j) -> Rgb& { return out[static_cast<std::size_t>(i * f.w + j)]; };
    for (int64_t i = 0; i < f.h; ++i)
        for (int64_t j = 0; j < f.w; ++j) {
            if (i == 0)
                at(i, j) = typedBorderRow(f, 0, 1, j);
            else if (i == f.h - 1)
                at(i, j) = typedBorderRow(f, f.h - 1, f.h - 2, j);
            else if (j == 0)
                at(i, j) = typedSideColumn(f, i, 0, 1);
            else if (j == f.w - 1)
                at(i, j) = typedSideColumn(f, i, f.w - 1, f.w - 2);
            else if (!validPattern(pattern))
                at(i, j) = at(i, j - 1);
            else
                at(i, j) = interiorPixel(f, pattern, i, j);
        }
    return out;
}

struct Channel {
    int32_t offset;
    double gain;
};

// Offset, gain, truncation, shift and saturation, worked in doubles: the
// truncated product is an integer, and dividing it by 2^k and flooring is the
// arithmetic right shift.
inline uint8_t transformed(int64_t v, Channel c, uint16_t shift)
{
    if (v <= c.offset) return 0;
    const double x = std::trunc(static_cast<double>(v - c.offset) * c.gain);
    if (std::isnan(x) || x <= 0) return 0;
    const double shifted = std::floor(x / std::ldexp(1.0, shift % 32));
    return shifted > 255 ? 255 : static_cast<uint8_t>(shifted);
}

struct Colour {
    Channel red, green, blue;
    uint16_t shift;
};

inline std::vector<uint8_t> typedPixels(const Frame& f, int pattern, const Colour& c)
{
    std::vector<uint8_t> bytes;
    for (const Rgb& p : typedValues(f, pattern)) {
        bytes.push_back(transformed(p.b, c.blue, c.shift));
        bytes.push_back(transformed(p.g, c.green, c.shift));
        bytes.push_back(transformed(p.r, c.red, c.shift));
    }
    return bytes;
}

// The fixed-pattern interpolations: G R / B G everywhere, borders included.
inline Rgb fixedBorderRow(const Frame& f, int64_t r, int64_t n, int64_t j)
{
    const int64_t w = f.w;
    if (j == 0) return {f.S(n, 0), f.S(r, 0), f.S(r, 1)};
    if (j == w - 1) return {f.S(n, w - 1), f.S(r, w - 1), f.S(r, w - 2)};
    if (j % 2 == 1)
        return {(f.S(n, j - 1) + f.S(n, j + 1)) / 2, (f.S(r, j - 1) + f.S(r, j + 1) + f.S(n, j)) / 3, f.S(r, j)};
    return {f.S(n, j), f.S(r, j), (f.S(r, j - 1) + f.S(r, j + 1)) / 2};
}

inline Rgb fixedSideColumn(const Frame& f, int64_t i, int64_t m, int64_t in)
{
    if (i % 2 == 0) return {(f.S(i - 1, m) + f.S(i + 1, m)) / 2, f.S(i, m), f.S(i, in)};
    return {f.S(i, m), (f.S(i, in) + f.S(i - 1, m) + f.S(i + 1, m)) / 3, (f.S(i - 1, in) + f.S(i + 1, in)) / 2};
}

inline uint8_t lowByte(int64_t v, uint16_t shift) { return static_cast<uint8_t>((v >> (shift % 32)) & 0xFF); }

inline std::vector<uint8_t> fixedPixels(const Frame& f, uint16_t shift)
{
    std::vector<uint8_t> bytes;
    for (int64_t i = 0; i < f.h; ++i)
        for (int64_t j = 0; j < f.w; ++j) {
            Rgb p;
            if (i == 0)
                p = fixedBorderRow(f, 0, 1, j);
            else if (i == f.h - 1)
                p = fixedBorderRow(f, f.h - 1, f.h - 2, j);
            else if (j == 0)
                p = fixedSideColumn(f, i, 0, 1);
            else if (j == f.w - 1)
                p = fixedSideColumn(f, i, f.w - 1, f.w - 2);
            else
                p = interiorPixel(f, KX_BAYER_GRBG, i, j);
            bytes.push_back(lowByte(p.b, shift));
            bytes.push_back(lowByte(p.g, shift));
            bytes.push_back(lowByte(p.r, shift));
        }
    return bytes;
}

// MathBayerSimple: pixel (i, j) of `rows` x w from the tile at S(2i, 2j).
inline std::vector<uint8_t> halvedPixels(const Frame& f, int64_t w, int64_t rows, uint16_t shift)
{
    std::vector<uint8_t> bytes;
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < w; ++j) {
            bytes.push_back(lowByte(f.S(2 * i + 1, 2 * j), shift));
            bytes.push_back(lowByte((f.S(2 * i, 2 * j) + f.S(2 * i + 1, 2 * j + 1)) / 2, shift));
            bytes.push_back(lowByte(f.S(2 * i, 2 * j + 1), shift));
        }
    return bytes;
}

// Samples spread over the whole range of T.
template <class T>
std::vector<T> randomSamples(std::size_t n, std::mt19937& rng)
{
    std::uniform_int_distribution<int64_t> pick(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    std::vector<T> samples(n);
    for (T& s : samples) s = static_cast<T>(pick(rng));
    return samples;
}

}  // namespace bayer_model
