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
    uint8_t busy;  // a call is inside the instance (InstanceCall)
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

// One entry point's hold on the instance a handle names, for the length of
// the call. A host must not call one instance from two threads at once; one
// that does has the second call refused (empty hold) rather than let it
// free a copy the first is reading, or free it twice. Empty as well when the
// handle names no instance in use.
class InstanceCall {
public:
    explicit InstanceCall(uint32_t handle) noexcept;
    ~InstanceCall();
    InstanceCall(const InstanceCall&) = delete;
    InstanceCall& operator=(const InstanceCall&) = delete;

    explicit operator bool() const noexcept { return instance_ != nullptr; }
    MathInstance& operator*() const noexcept { return *instance_; }
    MathInstance* operator->() const noexcept { return instance_; }

private:
    MathInstance* instance_ = nullptr;
};

// In a child after fork: no call is inside any instance (the threads that
// were inside are not copied), so every hold is given up.
void clearBusyFlags() noexcept;

// Releases every instance still in use: the layer is being unloaded while a
// host holds instances, whose copies would otherwise outlive the table.
void releaseAllInstances() noexcept;

}  // namespace kx
