// Which codes MathSetProcess accepts, and which online flag each step code
// switches. The codes themselves are the public enumerations of framecalc.h.
#pragma once

#include <array>
#include <cstdint>

#include "framecalc.h"
#include "ops/single_image.h"

namespace kx {

constexpr bool isTwoImageProcess(int32_t code) noexcept
{
    return code >= KX_PROCESS_ADD && code <= KX_PROCESS_MULTIPLY;
}

// Codes MathSetProcess stores as the process code. The inert codes are
// accepted but have no processing: MathProcessData answers them with 8005.
constexpr bool isStoredProcessCode(int32_t code) noexcept
{
    switch (code) {
    case KX_PROCESS_INERT_5:
    case KX_PROCESS_INERT_6:
    case KX_PROCESS_INERT_8:
    case KX_PROCESS_INERT_9:
    case KX_PROCESS_BAYER_SIMPLE:
    case KX_PROCESS_BAYER_INTERPOLATE:
    case KX_PROCESS_INERT_2002:
    case KX_PROCESS_ONLINE: return true;
    default: return isTwoImageProcess(code) || isSingleImageOp(code);
    }
}

// The step codes KX_STEP_DARK to KX_STEP_CLIP each switch one online flag, in this order.
inline constexpr std::array<uint32_t, 9> kFlagOfStep = {
    KX_ONLINE_DARK,     KX_ONLINE_GAIN,          KX_ONLINE_SUM,
    KX_ONLINE_ROTATE90, KX_ONLINE_FLIP_VERTICAL, KX_ONLINE_FLIP_HORIZONTAL,
    KX_ONLINE_LOG,      KX_ONLINE_THRESHOLD,     KX_ONLINE_CLIP,
};
static_assert(KX_STEP_CLIP - KX_STEP_DARK + 1 == static_cast<int32_t>(kFlagOfStep.size()));

constexpr bool isStepCode(int32_t code) noexcept { return code >= KX_STEP_DARK && code <= KX_STEP_CLIP; }

}  // namespace kx
