// The math instance and the fixed table of 255 of them.
#pragma once

#include <cstdint>

#include "bayer/bayer_process.h"
#include "kx_common.h"

namespace kx {

struct MathInstance {
    int32_t processCode;
    uint32_t onlineFlags;
    double constantA;
    double constantB;
    KxdDataStruct* reciprocalCopy;  // owned: F32 1/v, normalised for the KX_DATA_FLAT_BY_... codes
    KxdDataStruct* integerCopy;     // owned: I32 dark frame
    KxdDataStruct* floatCopy;       // owned: F32 logarithm factor
    KxdDataStruct* onlineInput;     // borrowed
    KxdDataStruct* operand0;        // borrowed
    KxdDataStruct* operand1;        // borrowed
    uint32_t frameCount;
    uint32_t frameCounter;
    uint8_t inUse;
    BayerParameters bayer;
};

inline constexpr uint32_t kInstanceSlots = 255;

// Process attach: every slot becomes free. The table is zero-filled already;
// the layer's start-up (layer_start_*.cpp) calls this to make it explicit.
void clearInUseFlags() noexcept;

// The instance a handle names (its low 8 bits), or null when the slot is 255
// or not in use: callers answer such a handle instead of touching memory.
MathInstance* findInstance(uint32_t handle) noexcept;

// The lowest free slot, set to its creation values and marked in use; null
// when full. The claim is atomic: two threads creating at once get two slots.
// (A field added to MathInstance needs its creation value set there.)
MathInstance* claimInstance(uint32_t* slot) noexcept;

// Releases the copies, forgets the borrowed records and frees the slot.
void releaseInstance(MathInstance& instance) noexcept;

// Releases every instance still in use: the layer is being unloaded while a
// host holds instances, whose copies would otherwise outlive the table.
void releaseAllInstances() noexcept;

}  // namespace kx
