// SPDSetHV and SPDGetHV: the detector's high-voltage switch and voltage.
#include "detector/opened_readout.h"
#include "instrument/instrument_results.h"
#include "sensorlink.h"
#include "value_rules.h"

using namespace kx;

extern "C" {

KX_API KxeErrorCode SPDSetHV(uint32_t handle, int32_t detector, uint8_t on, double volts)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    const InstrumentFunctions& arc = *readout.arc;
    // The last check that can refuse the call: KXE_SUCCESS after it means that the switch and
    // voltage calls were made, not that the instrument accepted them.
    if (!answeredYes(arc.ARC_Valid_Det_Num(readout.reference, detector))) return KXE_DETECTOR_NOT_VALID;
    // Switch first, then the voltage; the instrument's answers to both are not examined.
    if (on != 0)
        arc.ARC_set_Det_HV_on(readout.reference, detector);
    else
        arc.ARC_set_Det_HV_off(readout.reference, detector);
    // Made for switching off as well, so volts counts even when on is 0. A request of 500.9 goes
    // out as 500, and 3e9 as 2147483647.
    arc.ARC_set_Det_HV_Volts(readout.reference, detector, saturateToInt32(volts));
    return KXE_SUCCESS;
}

KX_API KxeErrorCode SPDGetHV(uint32_t handle, int32_t detector, uint8_t* on, double* volts)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    // Both pointers are required, even from a host that wants one answer; a single null leaves the
    // other output unwritten.
    if (!outputsGiven(on, volts)) return KXE_NO_DATA;
    const InstrumentFunctions& arc = *readout.arc;
    *on = hostFlag(answeredYes(arc.ARC_get_Det_HVon(readout.reference, detector)));
    *volts = arc.ARC_get_Det_HV_Volts(readout.reference, detector);
    return KXE_SUCCESS;
}

}  // extern "C"
