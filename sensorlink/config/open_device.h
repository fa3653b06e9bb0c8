// Opening a device: the walk over the instrument ports behind SPDCreate.
#pragma once

#include <cstdint>

#include "kx_common.h"

namespace kx {

// Opens device number handle & SPD_HANDLE_DEVICE_MASK: binds the instrument
// library, walks the ports and stores the n-th usable readout under
// handle | SPD_HANDLE_OPENED_BIT.
KxeErrorCode openDevice(uint32_t handle);

}  // namespace kx
