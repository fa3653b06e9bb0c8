// A step family: how its input is read, as the loops built for that reader.
// Each family's loops live in their own translation unit so the 32
// combinations times 8 output types of one family compile apart.
#pragma once

#include <cstdint>

#include "online/element_loop.h"

namespace kx::online {

struct OnlineFamily {
    uint32_t inputWidth;        // bytes per input element, moved whole by the pre-steps
    const KernelTable* kernels;
    const LoopRow* plainCopy;   // null: this input type has no plain copy (8001)
    const KernelTable* kernelsAvx2;  // the same loops for AVX2, or null (the kernels above serve)
};

const OnlineFamily& generalFamily();
// The 32-bit kernels read U32 and I32 alike; only the plain copy follows the
// declared type, and any other type has none.
const OnlineFamily& thirtyTwoBitFamily(uint32_t inputType);
const OnlineFamily& greyByteFamily();
const OnlineFamily& greyColourFamily();

}  // namespace kx::online
