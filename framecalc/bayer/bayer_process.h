// The Bayer conversions as MathProcessData runs them (process codes 2000, 2001).
#pragma once

#include <cstdint>

#include "kx_common.h"

namespace kx {

// The instance's Bayer parameters, as MathSetConstant 9009 to 9016 store them.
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

// Process 2000: MathBayerSimple(dst, src, shift).
KxeErrorCode runBayerSimpleProcess(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift);

// Process 2001: the typed interpolation chosen by src's type; any other
// type writes nothing and gives 0.
KxeErrorCode runBayerInterpolateProcess(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift,
                                        const BayerParameters& parameters);

}  // namespace kx
