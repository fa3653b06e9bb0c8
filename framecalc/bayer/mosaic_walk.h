// The one pass that demosaics a Bayer frame, written once over the sample
// type, the edge layout and the colour transform. Rows are visited in order
// with three row positions (above, current, below) and every pixel goes
// through the transform as soon as its three values are known; nothing is
// allocated.
//
// Borders keep a layout of their own whatever the interior pattern: even
// rows hold green at even columns and the "near" colour at odd ones, odd rows
// the "far" colour at even columns and green at odd ones (EdgeLayout names
// the near colour). Row 0 and the last row see only one vertical neighbour
// (row 1, row H-2), columns 0 and W-1 only one horizontal neighbour; column
// W-1 and the last row are mirror images of column 0 and row 0, whatever the
// parity of W and H.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "bayer/bayer_pattern.h"

namespace kx {

// Mosaic samples whose rows start `stride` samples apart; the walk needs a
// width and a height of at least 2.
template <class Sample>
struct MosaicView {
    const Sample* samples;
    std::size_t stride;
    std::size_t width;
    std::size_t height;

    const Sample* row(std::size_t i) const noexcept { return samples + i * stride; }
};

namespace mosaic_walk {

// A sum of four samples: 32 bits hold it for 8- and 16-bit samples, 32-bit
// samples need 64. Division of these signed sums truncates toward zero.
template <class Sample>
using Sum = std::conditional_t<(sizeof(Sample) < 4), int32_t, int64_t>;

// Hands a pixel's values, named by the row they belong to, to the transform
// in blue, green, red order.
template <bool RowIsBlue, class Transform>
inline void put(const Transform& t, uint8_t* pixel, int64_t rowColour, int64_t green, int64_t otherColour)
{
    if constexpr (RowIsBlue)
        t.put(pixel, rowColour, green, otherColour);
    else
        t.put(pixel, otherColour, green, rowColour);
}

// Interior pixel kinds, j from 1 to W-2. A colour site holds the row's own
// colour; a green site lies between two of them.
template <bool RowIsBlue, class Sample, class Transform>
inline void colourSite(const Sample* up, const Sample* cur, const Sample* down, std::size_t j, uint8_t* pixel,
                       const Transform& t)
{
    using S = Sum<Sample>;
    const S cross = S(cur[j - 1]) + S(cur[j + 1]) + S(up[j]) + S(down[j]);
    const S diagonal = S(up[j - 1]) + S(up[j + 1]) + S(down[j - 1]) + S(down[j + 1]);
    put<RowIsBlue>(t, pixel, cur[j], cross / 4, diagonal / 4);
}

template <bool RowIsBlue, class Sample, class Transform>
inline void greenSite(const Sample* up, const Sample* cur, const Sample* down, std::size_t j, uint8_t* pixel,
                      const Transform& t)
{
    using S = Sum<Sample>;
    put<RowIsBlue>(t, pixel, (S(cur[j - 1]) + S(cur[j + 1])) / 2, cur[j], (S(up[j]) + S(down[j])) / 2);
}

template <bool Green, bool RowIsBlue, class Sample, class Transform>
inline void interiorSite(const Sample* up, const Sample* cur, const Sample* down, std::size_t j, uint8_t* row,
                         const Transform& t)
{
    if constexpr (Green)
        greenSite<RowIsBlue>(up, cur, down, j, row + 3 * j, t);
    else
        colourSite<RowIsBlue>(up, cur, down, j, row + 3 * j, t);
}

// Columns `first` to W-2 of an interior row, two pixels of alternating kinds
// at a time; FirstIsGreen names column 1's kind, and `first` is odd (or W-1,
// for none).
template <bool FirstIsGreen, bool RowIsBlue, class Sample, class Transform>
void interiorColumns(const Sample* up, const Sample* cur, const Sample* down, std::size_t w, uint8_t* row,
                     const Transform& t, std::size_t first = 1)
{
    std::size_t j = first;
    for (; j + 2 < w; j += 2) {
        interiorSite<FirstIsGreen, RowIsBlue>(up, cur, down, j, row, t);
        interiorSite<!FirstIsGreen, RowIsBlue>(up, cur, down, j + 1, row, t);
    }
    if (j + 1 < w) interiorSite<FirstIsGreen, RowIsBlue>(up, cur, down, j, row, t);
}

// Row 0 with row 1 below it, or the last row with row H-2 above it: green at
// even columns, the near colour at odd columns, the far colour only in the
// neighbouring row.
template <bool NearIsBlue, class Sample, class Transform>
void edgeRow(const Sample* cur, const Sample* vertical, std::size_t w, uint8_t* row, const Transform& t)
{
    using S = Sum<Sample>;
    auto nearSite = [&](std::size_t j) {
        put<NearIsBlue>(t, row + 3 * j, cur[j], (S(cur[j - 1]) + S(cur[j + 1]) + S(vertical[j])) / 3,
                        (S(vertical[j - 1]) + S(vertical[j + 1])) / 2);
    };
    auto greenSiteOfEdge = [&](std::size_t j) {
        put<NearIsBlue>(t, row + 3 * j, (S(cur[j - 1]) + S(cur[j + 1])) / 2, cur[j], vertical[j]);
    };
    put<NearIsBlue>(t, row, cur[1], cur[0], vertical[0]);
    std::size_t j = 1;
    for (; j + 2 < w; j += 2) {
        nearSite(j);
        greenSiteOfEdge(j + 1);
    }
    if (j + 1 < w) nearSite(j);
    put<NearIsBlue>(t, row + 3 * (w - 1), cur[w - 2], cur[w - 1], vertical[w - 1]);
}

// Column 0 (inward = 1) or column W-1 (inward = W-2) of rows 1 to H-2.
template <bool NearIsBlue, class Sample, class Transform>
inline void edgeColumn(const Sample* up, const Sample* cur, const Sample* down, std::size_t edge, std::size_t inward,
                       bool oddRow, uint8_t* pixel, const Transform& t)
{
    using S = Sum<Sample>;
    if (!oddRow)
        put<NearIsBlue>(t, pixel, cur[inward], cur[edge], (S(up[edge]) + S(down[edge])) / 2);
    else
        put<NearIsBlue>(t, pixel, (S(up[inward]) + S(down[inward])) / 2,
                        (S(cur[inward]) + S(up[edge]) + S(down[edge])) / 3, cur[edge]);
}

// Columns 1 to W-2 of the rows between the edges, pixel by pixel.
struct PixelByPixel {
    template <bool FirstIsGreen, bool RowIsBlue, class Sample, class Transform>
    void columns(const Sample* up, const Sample* cur, const Sample* down, std::size_t w, uint8_t* row,
                 const Transform& t) const
    {
        interiorColumns<FirstIsGreen, RowIsBlue>(up, cur, down, w, row, t);
    }
};

}  // namespace mosaic_walk

// Writes width x height pixels of 3 bytes (blue, green, red), packed, to out.
// `columns` makes columns 1 to W-2 of the rows between the edges; it runs
// after column 0 and before column W-1 of its row.
template <class Sample, EdgeLayout Edges, class Transform, class Interior = mosaic_walk::PixelByPixel>
void walkMosaic(const MosaicView<Sample>& mosaic, uint8_t* out, const Transform& transform, InteriorLayout interior,
                const Interior& columns = {})
{
    // A local copy: the byte stores could alias the caller's object, which
    // would make the compiler reload every parameter after every pixel.
    const Transform t = transform;
    using namespace mosaic_walk;
    constexpr bool nearIsBlue = Edges == EdgeLayout::BlueInEvenRows;
    const std::size_t w = mosaic.width;
    const std::size_t h = mosaic.height;
    const std::size_t rowBytes = 3 * w;

    edgeRow<nearIsBlue>(mosaic.row(0), mosaic.row(1), w, out, t);
    for (std::size_t i = 1; i + 1 < h; ++i) {
        const Sample* up = mosaic.row(i - 1);
        const Sample* cur = mosaic.row(i);
        const Sample* down = mosaic.row(i + 1);
        uint8_t* row = out + i * rowBytes;
        const bool odd = (i & 1) != 0;
        edgeColumn<nearIsBlue>(up, cur, down, 0, 1, odd, row, t);
        if (!interior.valid) {
            // An unknown pattern code: every interior pixel takes the values of
            // the one before it, so the row repeats column 0's colour.
            for (std::size_t j = 1; j + 1 < w; ++j) std::memcpy(row + 3 * j, row, 3);
        } else {
            // Both flags flip on odd rows; column 1 is odd, so it is green
            // exactly when the row's even columns are not.
            const bool firstIsGreen = interior.evenRowGreenFirst == odd;
            const bool rowIsBlue = interior.evenRowBlue != odd;
            if (firstIsGreen)
                rowIsBlue ? columns.template columns<true, true>(up, cur, down, w, row, t)
                          : columns.template columns<true, false>(up, cur, down, w, row, t);
            else
                rowIsBlue ? columns.template columns<false, true>(up, cur, down, w, row, t)
                          : columns.template columns<false, false>(up, cur, down, w, row, t);
        }
        edgeColumn<nearIsBlue>(up, cur, down, w - 1, w - 2, odd, row + 3 * (w - 1), t);
    }
    edgeRow<nearIsBlue>(mosaic.row(h - 1), mosaic.row(h - 2), w, out + (h - 1) * rowBytes, t);
}

}  // namespace kx
