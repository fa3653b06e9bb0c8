#include "api/math_instance.h"

#include <atomic>

#include "api/reference_copies.h"

namespace kx {
namespace {

MathInstance gInstances[kInstanceSlots];  // zero-filled at load

// The in-use mark is the one field two threads may touch at once on a host
// that keeps to one thread per instance: a create scanning the table while
// another thread deletes or uses a different slot. It is read and written
// atomically, so two creates at once can never claim the same slot.
std::atomic_ref<uint8_t> inUseMark(MathInstance& instance) noexcept { return std::atomic_ref<uint8_t>(instance.inUse); }
std::atomic_ref<uint8_t> busyMark(MathInstance& instance) noexcept { return std::atomic_ref<uint8_t>(instance.busy); }

bool takeHold(MathInstance& instance) noexcept
{
    return busyMark(instance).exchange(1, std::memory_order_acquire) == 0;
}
void giveHold(MathInstance& instance) noexcept { busyMark(instance).store(0, std::memory_order_release); }

}  // namespace

void clearInUseFlags() noexcept
{
    for (MathInstance& instance : gInstances) inUseMark(instance).store(0, std::memory_order_release);
}

MathInstance* findInstance(uint32_t handle) noexcept
{
    const uint32_t slot = handle & 0xFFu;
    if (slot >= kInstanceSlots || inUseMark(gInstances[slot]).load(std::memory_order_acquire) == 0) return nullptr;
    return &gInstances[slot];
}

MathInstance* claimInstance(uint32_t* slot) noexcept
{
    for (uint32_t i = 0; i < kInstanceSlots; ++i) {
        MathInstance& instance = gInstances[i];
        uint8_t free = 0;
        if (!inUseMark(instance).compare_exchange_strong(free, 1, std::memory_order_acq_rel)) continue;
        // A stale handle's call from another thread may hold the slot for a
        // moment (it then finds the slot free or new and gives it up): wait
        // for it, so no call sees the fields half set.
        while (!takeHold(instance)) {}
        // The slot is ours; every other field takes its creation value (the
        // marks themselves are not written here).
        instance.processCode = 0;
        instance.onlineFlags = 0;
        instance.constantA = 0.0;
        instance.constantB = 0.0;
        instance.reciprocalCopy = nullptr;
        instance.integerCopy = nullptr;
        instance.floatCopy = nullptr;
        instance.onlineInput = nullptr;
        instance.operand0 = nullptr;
        instance.operand1 = nullptr;
        instance.frameCount = 1;
        instance.frameCounter = 0;
        instance.bayer = BayerParameters{};
        giveHold(instance);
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
    inUseMark(instance).store(0, std::memory_order_release);
}

InstanceCall::InstanceCall(uint32_t handle) noexcept
{
    MathInstance* instance = findInstance(handle);
    if (instance == nullptr || !takeHold(*instance)) return;
    // A delete on another thread may have freed the slot between the two looks.
    if (inUseMark(*instance).load(std::memory_order_acquire) == 0) {
        giveHold(*instance);
        return;
    }
    instance_ = instance;
}

InstanceCall::~InstanceCall()
{
    if (instance_ != nullptr) giveHold(*instance_);
}

void clearBusyFlags() noexcept
{
    for (MathInstance& instance : gInstances) giveHold(instance);
}

void releaseAllInstances() noexcept
{
    // An instance a thread is still inside (a host exiting while a call
    // runs) keeps its copies: the call may be reading them.
    for (MathInstance& instance : gInstances) {
        if (inUseMark(instance).load(std::memory_order_acquire) == 0 || !takeHold(instance)) continue;
        releaseInstance(instance);
        giveHold(instance);
    }
}

}  // namespace kx
