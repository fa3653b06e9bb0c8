// The table of 16 opened detectors. Entry n-1 belongs to device number n and
// holds the key its handle was stored under and the instrument reference of
// its readout.
#pragma once

#include <cstdint>

#include "sensorlink.h"

namespace kx {

inline constexpr uint32_t kHandleTableSize = SPD_DEVICE_COUNT_MAX;

// Device number n (1 to 16) is opened: its entry takes key and reference.
void storeOpenedReadout(uint32_t deviceNumber, uint32_t key, int32_t reference) noexcept;

// The first entry takes key; the readout it holds, if any, stays.
void rekeyFirstEntry(uint32_t key) noexcept;

// The reference of the first entry, in table order, that holds an opened
// readout and whose key equals handle exactly. False when none does: the
// caller then reaches no instrument at all.
bool findOpenedReadout(uint32_t handle, int32_t* reference) noexcept;

// The entry findOpenedReadout would find loses its key; the readout stays open.
void forgetHandle(uint32_t handle) noexcept;

}  // namespace kx
