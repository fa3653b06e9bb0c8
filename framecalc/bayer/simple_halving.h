// MathBayerSimple: each 2x2 tile of a G R / B G mosaic becomes one pixel.
#pragma once

#include <cstdint>

#include "kx_common.h"

namespace kx {

// dst's xSize x ySize (W x H) pixels from src's 16-bit samples, src's xSize
// being its row stride. KXE_NO_DATA when a record or its data is missing or src is
// narrower or lower than 2 samples; KXE_COUNT_MISMATCH when src lacks a tile the rows 0 to
// H-2 need (xSize < 2W or ySize < 2H-2). Row H-1 is written only when src
// holds its tile (ySize >= 2H). Nothing is written when the result is not 0.
KxeErrorCode halveMosaic(KxdDataStruct* dst, const KxdDataStruct* src, uint16_t shift);

}  // namespace kx
