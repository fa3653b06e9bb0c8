// How the layer reads the instrument library's answers: only the low 16 bits
// of a result count, as a flag or as a signed 16-bit status.
#pragma once

#include <cstdint>

#include "value_rules.h"

namespace kx {

// Nonzero low 16 bits: the library reports success (or "yes").
constexpr bool answeredYes(int32_t result) noexcept { return lowBits<uint16_t>(result) != 0; }

// The low 16 bits as a signed value, sign-extended to 32 bits.
constexpr int32_t signedStatus(int32_t result) noexcept { return lowBits<int16_t>(result); }

}  // namespace kx
