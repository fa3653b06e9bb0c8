#include "api/math_instance.h"

#include "api/reference_copies.h"

namespace kx {
namespace {

MathInstance gInstances[kInstanceSlots];  // zero-filled at load

}  // namespace

void clearInUseFlags() noexcept
{
    for (MathInstance& instance : gInstances) instance.inUse = 0;
}

MathInstance* findInstance(uint32_t handle) noexcept
{
    const uint32_t slot = handle & 0xFFu;
    if (slot >= kInstanceSlots || !gInstances[slot].inUse) return nullptr;
    return &gInstances[slot];
}

MathInstance* claimInstance(uint32_t* slot) noexcept
{
    for (uint32_t i = 0; i < kInstanceSlots; ++i) {
        MathInstance& instance = gInstances[i];
        if (instance.inUse) continue;
        instance = MathInstance{};
        instance.frameCount = 1;
        instance.inUse = 1;
        *slot = i;
        return &instance;
    }
    return nullptr;
}

void releaseInstance(MathInstance& instance) noexcept
{
    releaseCopy(instance.reciprocalCopy);
    releaseCopy(instance.integerCopy);
    releaseCopy(instance.floatCopy);
    instance.onlineInput = nullptr;
    instance.operand0 = nullptr;
    instance.operand1 = nullptr;
    instance.frameCount = 1;
    instance.frameCounter = 0;
    instance.inUse = 0;
}

}  // namespace kx
