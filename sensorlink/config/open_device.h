// Opening a device: the walk over the instrument ports behind SPDCreate.
#pragma once

#include <cstdint>

#include "kx_common.h"

namespace kx {

// Opens device number handle & 0xFF: binds the instrument library, walks
// the ports and stores the n-th usable readout under handle | 0x8000.
KxeErrorCode openDevice(uint32_t handle);

}  // namespace kx
