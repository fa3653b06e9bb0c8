// The two settings offered through the numbered-variable interface, as data:
// their descriptions for SPDGetVariableInfo and the instrument calls that
// read and write them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instrument/instrument_binding.h"
#include "sensorlink.h"

namespace kx {

struct NumberedVariable {
    int32_t number;
    double defaultValue;
    int32_t valueType;
    int32_t hostField5;
    double minimum;
    double maximum;
    double increment;
    const char* name;  // the trailing spaces belong to the texts
    const char* description;
    int32_t hostField11;
    decltype(&::ARC_get_Det_NumAvgRead) InstrumentFunctions::*read;
    decltype(&::ARC_set_Det_NumAvgRead) InstrumentFunctions::*write;
};

inline constexpr NumberedVariable kNumberedVariables[] = {
    {SPD_VARIABLE_AVERAGE_READS, 1.0, KXD_I32, 0, 1.0, 65000.0, 1.0, "Average Reads   ",
     "Average Reads (sum in hardware).   ", 2, &InstrumentFunctions::ARC_get_Det_NumAvgRead,
     &InstrumentFunctions::ARC_set_Det_NumAvgRead},
    {SPD_VARIABLE_EXPOSURE_MS, 100.0, KXD_F64, 0, 1.0, 65535.0, 1.0, "Exposure/Integration (ms)    ",
     "Exposure/Integration time (ms)     ", 2, &InstrumentFunctions::ARC_get_ReadOut_ITime_ms,
     &InstrumentFunctions::ARC_set_ReadOut_ITime_ms},
};

// Both texts of a variable number the layer does not offer.
inline constexpr char kUnsupportedVariableText[] = "Param Not supported by camera.  ";

// How many characters of the texts the record's fields take; the
// description keeps its last byte.
inline constexpr std::size_t kVariableNameLimit = sizeof(SPDVariableInfo{}.name);
inline constexpr std::size_t kVariableDescriptionLimit = sizeof(SPDVariableInfo{}.description) - 1;

}  // namespace kx
