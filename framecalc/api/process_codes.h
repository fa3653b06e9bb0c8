// The code tables of MathSetProcess and MathSetConstant, as data.
#pragma once

#include <array>
#include <cstdint>

#include "framecalc.h"
#include "ops/single_image.h"

namespace kx {

inline constexpr int32_t kProcessOnline = 9000;
inline constexpr int32_t kProcessBayerSimple = 2000;
inline constexpr int32_t kProcessBayerInterpolate = 2001;

constexpr bool isTwoImageProcess(int32_t code) noexcept { return code >= 1 && code <= 4; }

// Codes MathSetProcess stores as the process code. 5, 6, 8, 9 and 2002 are
// accepted but have no processing: MathProcessData answers them with 8005.
constexpr bool isStoredProcessCode(int32_t code) noexcept
{
    return isTwoImageProcess(code) || code == 5 || code == 6 || code == 8 || code == 9 || isSingleImageOp(code) ||
           code == kProcessBayerSimple || code == kProcessBayerInterpolate || code == 2002 ||
           code == kProcessOnline;
}

// MathSetProcess 9001 to 9009 each switch one online flag, in this order.
inline constexpr int32_t kFirstFlagCode = 9001;
inline constexpr std::array<uint32_t, 9> kFlagOfCode = {
    KX_ONLINE_DARK,          KX_ONLINE_GAIN,            KX_ONLINE_SUM, KX_ONLINE_ROTATE90,  KX_ONLINE_FLIP_VERTICAL,
    KX_ONLINE_FLIP_HORIZONTAL, KX_ONLINE_LOG, KX_ONLINE_THRESHOLD, KX_ONLINE_CLIP,
};
inline constexpr int32_t kSumFlagCode = 9003;  // also clears the frame counter

constexpr bool isFlagCode(int32_t code) noexcept
{
    return code >= kFirstFlagCode && code < kFirstFlagCode + static_cast<int32_t>(kFlagOfCode.size());
}

// MathSetData codes.
enum DataCode : int32_t {
    kDataOperand0 = 0,
    kDataOperand1 = 1,
    kDataDarkFrame = 9000,      // integer copy
    kDataReciprocal = 9001,     // reciprocal copy
    kDataLogFactor = 9003,      // float copy
    kDataOnlineInput = 9004,
    kDataFlatByMean = 9005,     // reciprocal copy times the mean
    kDataFlatByMaximum = 9006,  // reciprocal copy times the maximum
    kDataFlatByMaximum2 = 9007, // the same as 9006
};

}  // namespace kx
