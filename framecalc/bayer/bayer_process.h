// The Bayer conversions as MathProcessData runs them (KX_PROCESS_BAYER_SIMPLE
// and KX_PROCESS_BAYER_INTERPOLATE).
#pragma once

#include <cstdint>

#include "kx_common.h"

namespace kx {

// The instance's Bayer parameters, as MathSetConstant stores them
// (KX_CONSTANT_RED_GAIN to KX_CONSTANT_BAYER_PATTERN).
struct BayerParameters {
    double redGain;
    double greenGain;
    double blueGain;
    int32_t redOffset;
    int32_t greenOffset;
    int32_t blueOffset;
    int16_t reserved;
    uint16_t pattern;
};

// KX_PROCESS_BAYER_SIMPLE: MathBayerSimple(dst, src, shift).
KxeErrorCode runBayerSimpleProcess(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift);

// KX_PROCESS_BAYER_INTERPOLATE: the typed interpolation chosen by src's type; any other
// type writes nothing and gives 0.
KxeErrorCode runBayerInterpolateProcess(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift,
                                        const BayerParameters& parameters);

}  // namespace kx
