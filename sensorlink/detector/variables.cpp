// SPDSetVariable, SPDGetVariable and SPDGetVariableInfo: average reads and
// integration time by number.
#include <cstring>

#include "detector/numbered_variables.h"
#include "detector/opened_readout.h"
#include "instrument/instrument_results.h"
#include "sensorlink.h"
#include "value_rules.h"

using namespace kx;

namespace {

const NumberedVariable* findVariable(int32_t number) noexcept
{
    for (const NumberedVariable& variable : kNumberedVariables)
        if (variable.number == number) return &variable;
    return nullptr;
}

double currentValue(const OpenedReadout& readout, const NumberedVariable& variable)
{
    return (readout.arc->*variable.read)(readout.reference);
}

// Byte k of the text goes to byte k of the field while k is below the text's
// length and the limit; no terminating zero, the rest keeps the host's bytes.
void copyText(char* field, const char* text, std::size_t limit) noexcept
{
    const std::size_t length = std::strlen(text);
    std::memcpy(field, text, length < limit ? length : limit);
}

}  // namespace

extern "C" {

KX_API KxeErrorCode SPDSetVariable(uint32_t handle, int32_t number, double value)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    const NumberedVariable* variable = findVariable(number);
    if (variable == nullptr) return KXE_VARIABLE_NOT_SUPPORTED;
    // Unlike SPDSetNumAvgRds and SPDSetExposure, the instrument's answer is
    // not reported here, and no range check is made.
    (readout.arc->*variable->write)(readout.reference, saturateToInt32(value));
    return KXE_SUCCESS;
}

KX_API KxeErrorCode SPDGetVariable(uint32_t handle, int32_t number, double* value)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    if (!outputsGiven(value)) return KXE_NO_DATA;
    const NumberedVariable* variable = findVariable(number);
    if (variable == nullptr) return KXE_VARIABLE_NOT_SUPPORTED;
    *value = currentValue(readout, *variable);
    return KXE_SUCCESS;
}

KX_API KxeErrorCode SPDGetVariableInfo(uint32_t handle, int32_t number, SPDVariableInfo* info)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    if (!outputsGiven(info)) return KXE_NO_DATA;
    const NumberedVariable* variable = findVariable(number);
    if (variable == nullptr) {
        copyText(info->name, kUnsupportedVariableText, kVariableNameLimit);
        copyText(info->description, kUnsupportedVariableText, kVariableDescriptionLimit);
        return KXE_VARIABLE_NOT_SUPPORTED;
    }
    info->supported = 1;
    info->value = currentValue(readout, *variable);
    info->defaultValue = variable->defaultValue;
    info->valueType = variable->valueType;
    info->hostField5 = variable->hostField5;
    info->minimum = variable->minimum;
    info->maximum = variable->maximum;
    info->increment = variable->increment;
    info->hostField11 = variable->hostField11;
    info->flags |= SPD_VARIABLE_INFO_FLAGS;
    copyText(info->name, variable->name, kVariableNameLimit);
    copyText(info->description, variable->description, kVariableDescriptionLimit);
    return KXE_SUCCESS;
}

}  // extern "C"
