// Entry points of the detector layer, as function-pointer types for dlsym,
// taken from its public header so they cannot drift from it.
#pragma once

#include "sensorlink.h"

namespace kxhost {

// The record SPDGetVariableInfo fills; the layer writes no terminating zero
// into the texts, so the host clears the record first.
using VariableInfo = SPDVariableInfo;

namespace spd {
using CreateFn = decltype(&::SPDCreate);
using DeleteFn = decltype(&::SPDDelete);
using VersionFn = decltype(&::SPDVerOfDLL);
using SetHvFn = decltype(&::SPDSetHV);
using GetHvFn = decltype(&::SPDGetHV);
using SetGainFn = decltype(&::SPDSetGain);
using GetGainFn = decltype(&::SPDGetGain);
using SetExposureFn = decltype(&::SPDSetExposure);
using GetExposureFn = decltype(&::SPDGetExposure);
using SetAveragingFn = decltype(&::SPDSetNumAvgRds);
using GetAveragingFn = decltype(&::SPDGetNumAvgRds);
using ReadFn = decltype(&::SPDRead);
using ReadAllFn = decltype(&::SPDReadAll);
using SetTypeFn = decltype(&::SPDSetDetType);
using GetTypeFn = decltype(&::SPDGetDetType);
using GetSerialFn = decltype(&::SPDGetSerialNum);
using SetVariableFn = decltype(&::SPDSetVariable);
using GetVariableFn = decltype(&::SPDGetVariable);
using GetVariableInfoFn = decltype(&::SPDGetVariableInfo);
}  // namespace spd

}  // namespace kxhost
