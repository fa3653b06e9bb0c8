// The typed interpolation with its interior in the exact rows: the colour
// transform computed, not looked up, so it holds for every transform and
// every sample range.
#pragma once

#include <cstdint>

#include "bayer/bayer_pattern.h"
#include "bayer/colour_transform.h"
#include "bayer/mosaic_walk.h"
#include "simd/kernel_path.h"

namespace kx {

// Writes exactly the pixels of walkMosaic<Sample, BlueInEvenRows>.
template <class Sample>
void interpolateExactly(const MosaicView<Sample>& mosaic, uint8_t* out, const SaturatingTransform& transform,
                        InteriorLayout interior, simd::KernelPath path);

}  // namespace kx
