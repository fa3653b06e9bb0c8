// The typed interpolation with the colour transform looked up in tables
// instead of computed per pixel, on the baseline and AVX2 kernel paths.
#pragma once

#include <cstdint>

#include "bayer/bayer_pattern.h"
#include "bayer/colour_transform.h"
#include "bayer/mosaic_walk.h"
#include "simd/kernel_path.h"

namespace kx {

// Writes exactly the pixels of walkMosaic<Sample, BlueInEvenRows>. Returns
// false, having written nothing, when a channel's transform changes its byte
// over more values than a table on the stack holds (a gain far below one
// with a small shift), or on AVX2 when the tables have no formulas; the
// caller then runs the exact rows or the pixel-by-pixel walk.
template <class Sample>
bool interpolateThroughTables(const MosaicView<Sample>& mosaic, uint8_t* out, const SaturatingTransform& transform,
                              InteriorLayout interior, simd::KernelPath path);

}  // namespace kx
