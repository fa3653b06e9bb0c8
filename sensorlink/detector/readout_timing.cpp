// Integration time and hardware averaging: settings of the read-out system,
// so they take no detector number.
#include "detector/opened_readout.h"
#include "instrument/instrument_results.h"
#include "sensorlink.h"
#include "value_rules.h"

using namespace kx;

extern "C" {

KX_API KxeErrorCode SPDSetExposure(uint32_t handle, double milliseconds)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    // Fractions of a millisecond are lost: 12.7 is sent as 12 and 0.9 as 0. No range is checked
    // here, so refusing a value is left to the instrument.
    if (!answeredYes(readout.arc->ARC_set_ReadOut_ITime_ms(readout.reference, saturateToInt32(milliseconds))))
        return KXE_INSTRUMENT_CALL_FAILED;
    return KXE_SUCCESS;
}

KX_API KxeErrorCode SPDGetExposure(uint32_t handle, double* milliseconds)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    // The instrument call below returns the time itself, not a yes or no, so after this check the
    // function has no failure to report.
    if (!outputsGiven(milliseconds)) return KXE_NO_DATA;
    *milliseconds = readout.arc->ARC_get_ReadOut_ITime_ms(readout.reference);
    return KXE_SUCCESS;
}

KX_API KxeErrorCode SPDSetNumAvgRds(uint32_t handle, int32_t count)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    // The count is already a 32-bit integer and goes out unchanged, zero and negative values
    // included; only the instrument's answer decides between success and
    // KXE_INSTRUMENT_CALL_FAILED.
    if (!answeredYes(readout.arc->ARC_set_Det_NumAvgRead(readout.reference, count))) return KXE_INSTRUMENT_CALL_FAILED;
    return KXE_SUCCESS;
}

// Reads the same instrument setting as SPDGetVariable does for SPD_VARIABLE_AVERAGE_READS, but as
// an integer.
KX_API KxeErrorCode SPDGetNumAvgRds(uint32_t handle, int32_t* count)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    if (!outputsGiven(count)) return KXE_NO_DATA;
    *count = readout.arc->ARC_get_Det_NumAvgRead(readout.reference);
    return KXE_SUCCESS;
}

}  // extern "C"
