// Entry points of the detector layer, as function-pointer types for dlsym.
#pragma once

#include <cstdint>

#include "kx_common.h"

namespace kxhost {

// The record SPDGetVariableInfo fills; the layer writes no terminating zero
// into the texts, so the host clears the record first.
struct VariableInfo {
    uint8_t supported;
    double value;
    double defaultValue;
    int32_t valueType;  // an element type code
    int32_t reserved1;
    double minimum;
    double maximum;
    double increment;
    char name[40];
    char description[132];
    int32_t reserved2;
    int32_t flags;
};

namespace spd {
using GetDeviceCountFn = KxeErrorCode (*)(uint32_t* count);
using GetDeviceIdFn = KxeErrorCode (*)(char* name, uint32_t* id, uint32_t* deviceClass, uint32_t device);
using CreateFn = KxeErrorCode (*)(uint32_t handle);
using DeleteFn = KxeErrorCode (*)(uint32_t handle);
using VersionFn = KxeErrorCode (*)(uint32_t ignored, uint32_t* major, uint32_t* minor, uint32_t* release,
                                   uint32_t* build);
using SetHvFn = KxeErrorCode (*)(uint32_t handle, uint32_t detector, uint8_t on, double volts);
using GetHvFn = KxeErrorCode (*)(uint32_t handle, uint32_t detector, uint8_t* on, double* volts);
using SetGainFn = KxeErrorCode (*)(uint32_t handle, uint32_t detector, double range);
using GetGainFn = KxeErrorCode (*)(uint32_t handle, uint32_t detector, double* range, double* factor);
using SetExposureFn = KxeErrorCode (*)(uint32_t handle, double milliseconds);
using GetExposureFn = KxeErrorCode (*)(uint32_t handle, double* milliseconds);
using SetAveragingFn = KxeErrorCode (*)(uint32_t handle, int32_t count);
using GetAveragingFn = KxeErrorCode (*)(uint32_t handle, int32_t* count);
using ReadFn = KxeErrorCode (*)(uint32_t handle, uint32_t detector, double* value, int32_t* status);
using ReadAllFn = KxeErrorCode (*)(uint32_t handle, uint32_t a, uint32_t b, uint32_t c, int32_t* status);
using SetTypeFn = KxeErrorCode (*)(uint32_t handle, uint32_t detector, int32_t type, uint8_t bipolar);
using GetTypeFn = KxeErrorCode (*)(uint32_t handle, uint32_t detector, int32_t* type, uint8_t* bipolar);
using GetSerialFn = KxeErrorCode (*)(uint32_t handle, char* text);
using SetVariableFn = KxeErrorCode (*)(uint32_t handle, int32_t variable, double value);
using GetVariableFn = KxeErrorCode (*)(uint32_t handle, int32_t variable, double* value);
using GetVariableInfoFn = KxeErrorCode (*)(uint32_t handle, int32_t variable, VariableInfo* info);
}  // namespace spd

}  // namespace kxhost
