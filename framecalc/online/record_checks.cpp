#include "online/record_checks.h"

#include <algorithm>
#include <cstdint>

#include "element_rules.h"

namespace kx::online {
namespace {

// Whether rec describes at least `bytes` bytes. Compared plane by plane, so a
// huge zSize cannot overflow the product.
bool holdsBytes(const KxdDataStruct& rec, bool countsPlanes, uint64_t bytes) noexcept
{
    if (bytes == 0) return true;
    const int32_t count = elementCount(rec);
    if (count < 1) return false;
    const uint64_t planeBytes = static_cast<uint64_t>(count) * elementSize(rec.type);
    const uint64_t planes = countsPlanes ? std::max<uint32_t>(rec.zSize, 1) : 1;
    const uint64_t planesRead = (bytes + planeBytes - 1) / planeBytes;
    return planesRead <= planes;
}

// The copies hold 4-byte I32 or F32 elements, one read per output element.
constexpr uint64_t kCopyElementBytes = 4;

struct CopyInUse {
    bool needed;
    const KxdDataStruct* copy;
};

}  // namespace

KxeErrorCode checkFrameRecords(const OnlineFrame& frame, const OnlineFamily& family, const ElementPlan& plan,
                               const std::optional<PreStepFrame>& preSteps) noexcept
{
    if (!preSteps) return KXE_NO_DATA;
    const CopyInUse copies[] = {
        {plan.needsDark, frame.integerCopy},
        {plan.needsGain, frame.reciprocalCopy},
        {plan.needsFactor, frame.floatCopy},
    };
    for (const CopyInUse& c : copies)
        if (c.needed && c.copy == nullptr) return KXE_NO_DATA;

    // Bytes of the input that the pre-steps (one frame) and the loop (n elements) touch.
    const KxdDataStruct& input = *frame.input;
    const uint64_t elements = plan.n > 0 ? static_cast<uint64_t>(plan.n) : 0;
    const uint64_t inputBytes = std::max(uint64_t{preSteps->bytes()}, elements * family.inputWidth);

    if (inputBytes > 0 && input.data == nullptr) return KXE_NO_DATA;
    if (elements > 0) {
        if (frame.output->data == nullptr) return KXE_NO_DATA;
        for (const CopyInUse& c : copies)
            if (c.needed && c.copy->data == nullptr) return KXE_NO_DATA;
    }

    if (!holdsBytes(input, plan.countsPlanes, inputBytes)) return KXE_COUNT_MISMATCH;
    for (const CopyInUse& c : copies)
        if (c.needed && !holdsBytes(*c.copy, false, elements * kCopyElementBytes)) return KXE_COUNT_MISMATCH;
    return KXE_SUCCESS;
}

}  // namespace kx::online
