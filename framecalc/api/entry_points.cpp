// The math layer's exported entry points. Handles that name no slot in use
// (or slot 255), or an instance another thread is inside, are answered with
// 8005 and change nothing, and null records
// where a record is needed, or null pointers for the answers, with 8000, so a
// host's mistake cannot reach memory it does not own.
#include <cstring>

#include "api/math_instance.h"
#include "api/process_codes.h"
#include "api/process_dispatch.h"
#include "api/reference_copies.h"
#include "framecalc.h"
#include "framecalc_version.h"
#include "online/statistics.h"
#include "value_rules.h"

using namespace kx;

namespace {

constexpr char kDeviceName[] = "General and Online Math";
// 23 characters and the terminating null. GetDeviceID copies all 24 bytes without knowing the size
// of the host's buffer, so a longer name would overrun hosts that provide exactly 24.
static_assert(sizeof(kDeviceName) == 24);
constexpr uint32_t kDeviceId = 0x3000000;
constexpr uint32_t kDeviceClass = 6;

// The integer types except I8, plus both three-byte formats. Floating-point records are refused as
// online input.
bool isOnlineInputType(uint32_t type) noexcept
{
    switch (type) {
    case KXD_U16:
    case KXD_I16:
    case KXD_U32:
    case KXD_I32:
    case KXD_U8:
    case KXD_C24:
    case KXD_RGB24: return true;
    default: return false;
    }
}

// KX_DATA_FLAT_BY_MEAN and the two by maximum: reciprocal copy scaled by the flat field's mean or maximum,
// so the gain step divides by the flat field and keeps the overall level.
KxeErrorCode makeGainMap(MathInstance& instance, int32_t code, const KxdDataStruct& rec)
{
    // Made first, so that a failure returns before the scaling below, which needs the copy to
    // exist.
    KxeErrorCode result = makeCopy(instance.reciprocalCopy, rec, KX_PROCESS_RECIPROCAL, KXD_F32);
    if (result != KXE_SUCCESS) return result;
    double statistic = 0.0;
    if (code == KX_DATA_FLAT_BY_MEAN)
        meanStatistic(rec, &statistic);
    else
        maximumStatistic(rec, &statistic);
    KxdDataStruct& copy = *instance.reciprocalCopy;
    // Source and destination are the same record, so the copy is scaled in place. A flat field of
    // 1, 2, 3 has mean 2: its reciprocals 1, 0.5, 0.333 become 2, 1, 0.667.
    return runSingleImage(KX_PROCESS_MULTIPLY_CONSTANT, copy, copy, statistic, 0.0);
}

}  // namespace

extern "C" {

KX_API KxeErrorCode GetDeviceCount(uint32_t* count)
{
    if (count == nullptr) return KXE_NO_DATA;
    *count = 1;
    return KXE_SUCCESS;
}

// The device number is ignored: every number gets the same answer, in line with the single device
// GetDeviceCount reports.
KX_API KxeErrorCode GetDeviceID(char* name, uint32_t* id, uint32_t* deviceClass, uint32_t /*device*/)
{
    // Nothing is written unless every answer has somewhere to go.
    if (name == nullptr) return KXE_NO_NAME_BUFFER;
    if (id == nullptr || deviceClass == nullptr) return KXE_NO_DATA;
    std::memcpy(name, kDeviceName, sizeof(kDeviceName));
    *id = kDeviceId;
    *deviceClass = kDeviceClass;
    return KXE_SUCCESS;
}

KX_API KxeErrorCode MathCreate(uint32_t /*ignored*/, uint32_t tag, uint32_t* handle)
{
    // Checked before the claim: a slot handed to nobody could never be deleted.
    if (handle == nullptr) return KXE_NO_DATA;
    uint32_t slot = 0;
    // The handle is the slot with the host's tag ORed in: slot 3 with tag 0x100 gives 0x103.
    if (claimInstance(&slot) == nullptr) return KXE_NO_FREE_INSTANCE;
    *handle = slot | tag;
    return KXE_SUCCESS;
}

// A handle that names no instance counts as already deleted and gives success, so deleting twice
// is no error.
KX_API KxeErrorCode MathDelete(uint32_t handle)
{
    const InstanceCall instance(handle);
    if (instance) {
        releaseInstance(*instance);
        return KXE_SUCCESS;
    }
    // In use but held by a call on another thread: the instance stays.
    return findInstance(handle) != nullptr ? KXE_PROCESS_NOT_SUPPORTED : KXE_SUCCESS;
}

KX_API KxeErrorCode MathReset(uint32_t handle)
{
    const InstanceCall instance(handle);
    if (!instance) return KXE_PROCESS_NOT_SUPPORTED;
    // Restarts only the frame count; constants, data, steps and the chosen process stay as set.
    instance->frameCounter = 0;
    return KXE_SUCCESS;
}

// Takes two kinds of code. A stored process code replaces the current process and ignores the on
// argument; a step code switches one online step and leaves the other steps alone.
KX_API KxeErrorCode MathSetProcess(uint32_t handle, int32_t code, uint32_t on)
{
    const InstanceCall instance(handle);
    if (!instance) return KXE_PROCESS_NOT_SUPPORTED;
    if (isStoredProcessCode(code)) {
        instance->processCode = code;
        return KXE_SUCCESS;
    }
    if (!isStepCode(code)) return KXE_PROCESS_NOT_SUPPORTED;

    // The table is indexed by distance from KX_STEP_DARK, so the isStepCode check above must come
    // first to keep the index in range.
    const uint32_t bit = kFlagOfStep[static_cast<std::size_t>(code - KX_STEP_DARK)];
    // Only the low byte of the argument counts: 0x100 reads as off, 0x101 as on.
    if ((on & 0xFFu) != 0)
        instance->onlineFlags |= bit;
    else
        instance->onlineFlags &= ~bit;
    // Switching the sum step either way starts a new run of frames.
    if (code == KX_STEP_SUM) instance->frameCounter = 0;
    // Even switching a step off selects online processing, replacing a stored process code set
    // earlier.
    instance->processCode = KX_PROCESS_ONLINE;
    return KXE_SUCCESS;
}

KX_API KxeErrorCode MathSetConstant(uint32_t handle, int32_t code, double value)
{
    const InstanceCall instance(handle);
    if (!instance) return KXE_PROCESS_NOT_SUPPORTED;
    BayerParameters& bayer = instance->bayer;
    switch (code) {
    case KX_CONSTANT_A:
    case KX_CONSTANT_A_4:
    case KX_CONSTANT_A_6:
    case KX_CONSTANT_A_2000:
    case KX_CONSTANT_A_2001:
    case KX_CONSTANT_A_2002: instance->constantA = value; break;
    case KX_CONSTANT_B:
    case KX_CONSTANT_B_5:
    case KX_CONSTANT_B_7: instance->constantB = value; break;
    case KX_CONSTANT_FRAME_COUNT:
        // Truncated, then wrapped: 2.9 gives 2, -1 gives 4294967295 and NaN gives 0. The counter
        // restarts with it, so a new length never applies to a run already begun.
        instance->frameCount = lowBits<uint32_t>(truncateToInt64(value));
        instance->frameCounter = 0;
        break;
    case KX_CONSTANT_RED_GAIN: bayer.redGain = value; break;
    case KX_CONSTANT_GREEN_GAIN: bayer.greenGain = value; break;
    case KX_CONSTANT_BLUE_GAIN: bayer.blueGain = value; break;
    case KX_CONSTANT_RED_OFFSET: bayer.redOffset = lowBits<int32_t>(truncateToInt64(value)); break;
    case KX_CONSTANT_GREEN_OFFSET: bayer.greenOffset = lowBits<int32_t>(truncateToInt64(value)); break;
    case KX_CONSTANT_BLUE_OFFSET: bayer.blueOffset = lowBits<int32_t>(truncateToInt64(value)); break;
    // Kept in 16 bits, so 32768 becomes -32768.
    case KX_CONSTANT_BAYER_RESERVED: bayer.reserved = lowBits<int16_t>(truncateToInt64(value)); break;
    case KX_CONSTANT_BAYER_PATTERN: bayer.pattern = lowBits<uint16_t>(truncateToInt64(value)); break;
    // An unknown constant code changes nothing and still reports success.
    default: break;
    }
    return KXE_SUCCESS;
}

KX_API KxeErrorCode MathSetData(uint32_t handle, int32_t code, KxdDataStruct* rec)
{
    const InstanceCall instance(handle);
    if (!instance) return KXE_PROCESS_NOT_SUPPORTED;
    switch (code) {
    // Only the pointer is kept, so the record and its buffer must outlive their use by the
    // instance. Null is accepted here and clears the operand.
    case KX_DATA_OPERAND0: instance->operand0 = rec; return KXE_SUCCESS;
    case KX_DATA_OPERAND1: instance->operand1 = rec; return KXE_SUCCESS;
    case KX_DATA_DARK:
    case KX_DATA_RECIPROCAL:
    case KX_DATA_LOG_FACTOR:
    case KX_DATA_ONLINE_INPUT:
    case KX_DATA_FLAT_BY_MEAN:
    case KX_DATA_FLAT_BY_MAXIMUM:
    case KX_DATA_FLAT_BY_MAXIMUM_2:
        // Every code in this group reads the record below, so null must be stopped before the
        // second switch.
        if (rec == nullptr) return KXE_NO_DATA;
        break;
    default: return KXE_SUCCESS;
    }
    switch (code) {
    // This and the other copying codes convert the data during the call, unlike the operands,
    // which are borrowed.
    case KX_DATA_DARK: return makeCopy(instance->integerCopy, *rec, KX_PROCESS_CONVERT, KXD_I32);
    case KX_DATA_RECIPROCAL: return makeCopy(instance->reciprocalCopy, *rec, KX_PROCESS_RECIPROCAL, KXD_F32);
    case KX_DATA_LOG_FACTOR: return makeCopy(instance->floatCopy, *rec, KX_PROCESS_CONVERT, KXD_F32);
    case KX_DATA_ONLINE_INPUT:
        // Tested before the pointer is stored, so a refused record leaves the previous online
        // input in place.
        if (!isOnlineInputType(rec->type)) return KXE_ONLINE_TYPE_NOT_SUPPORTED;
        instance->onlineInput = rec;
        return KXE_SUCCESS;
    // Only the three flat-field codes get here; the first switch has already returned for the
    // unknown ones.
    default: return makeGainMap(*instance, code, *rec);
    }
}

KX_API KxeErrorCode MathProcessData(uint32_t handle, KxdDataStruct* rec)
{
    const InstanceCall instance(handle);
    if (!instance) return KXE_PROCESS_NOT_SUPPORTED;
    if (rec == nullptr) return KXE_NO_DATA;
    // Counted before processing, so the first frame after a reset runs with the counter at 1. A
    // call that fails in runProcess is counted too.
    instance->frameCounter += 1;  // unsigned: wraps at 2^32 by definition
    const KxeErrorCode result = runProcess(*instance, *rec);
    // With a frame count of 3 the calls see 1, 2, 3 and then 1 again. A frame count of 0 or 1
    // resets the counter after every call.
    if (instance->frameCounter >= instance->frameCount) instance->frameCounter = 0;
    return result;
}

KX_API KxeErrorCode MathVerOfDLL(uint32_t /*ignored*/, uint32_t* major, uint32_t* minor, uint32_t* release,
                                 uint32_t* build)
{
    // All four pointers are required, and none is written if one is missing.
    if (major == nullptr || minor == nullptr || release == nullptr || build == nullptr) return KXE_NO_DATA;
    *major = KX_LAYER_VERSION_MAJOR;
    *minor = KX_LAYER_VERSION_MINOR;
    *release = KX_LAYER_VERSION_RELEASE;
    *build = 0;
    return KXE_SUCCESS;
}

}  // extern "C"
