// SPDSetGain and SPDGetGain: the detector's gain range and range factor.
#include "detector/opened_readout.h"
#include "instrument/instrument_results.h"
#include "sensorlink.h"
#include "value_rules.h"

using namespace kx;

extern "C" {

KX_API KxeErrorCode SPDSetGain(uint32_t handle, int32_t detector, double range)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    if (!answeredYes(readout.arc->ARC_set_Det_Range(readout.reference, detector, saturateToInt32(range))))
        return KXE_INSTRUMENT_CALL_FAILED;
    return KXE_SUCCESS;
}

KX_API KxeErrorCode SPDGetGain(uint32_t handle, int32_t detector, double* range, double* factor)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    if (!outputsGiven(range, factor)) return KXE_NO_DATA;
    const InstrumentFunctions& arc = *readout.arc;
    if (!answeredYes(arc.ARC_Valid_Det_Num(readout.reference, detector))) return KXE_DETECTOR_NOT_VALID;
    int32_t instrumentRange = 0;
    if (!answeredYes(arc.ARC_get_Det_Range(readout.reference, detector, &instrumentRange)))
        return KXE_INSTRUMENT_CALL_FAILED;
    *range = instrumentRange;  // written even when the factor then fails
    int32_t instrumentFactor = 0;
    if (!answeredYes(arc.ARC_get_Det_Range_Factor(readout.reference, detector, &instrumentFactor)))
        return KXE_INSTRUMENT_CALL_FAILED;
    // The instrument counts the factor from 0; the host sees it from 1.
    *factor = static_cast<double>(instrumentFactor) + 1.0;
    return KXE_SUCCESS;
}

}  // extern "C"
