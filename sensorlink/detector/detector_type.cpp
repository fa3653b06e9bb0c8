// SPDSetDetType and SPDGetDetType: detector type and polarity.
#include "detector/opened_readout.h"
#include "instrument/instrument_results.h"
#include "sensorlink.h"

using namespace kx;

namespace {

bool isDetectorType(int32_t type) noexcept { return type == 1 || type == 2; }

}  // namespace

extern "C" {

KX_API KxeErrorCode SPDSetDetType(uint32_t handle, int32_t detector, int32_t type, uint8_t bipolar)
{
    // The readout holds the layer's lock until return, so no other thread's call can come between
    // the polarity and the type.
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    const InstrumentFunctions& arc = *readout.arc;
    // Checked before anything is set: a refused detector number changes neither polarity nor type.
    if (!answeredYes(arc.ARC_Valid_Det_Num(readout.reference, detector))) return KXE_DETECTOR_NOT_VALID;
    // Polarity is set before the type is checked, and stays set when the
    // type is refused; a refused polarity still lets the type be set.
    KxeErrorCode pending = KXE_SUCCESS;
    if (bipolar != 0) {
        if (!answeredYes(arc.ARC_set_Det_BiPolar(readout.reference, detector))) pending = KXE_BIPOLAR_NOT_SET;
    } else {
        if (!answeredYes(arc.ARC_set_Det_UniPolar(readout.reference, detector))) pending = KXE_UNIPOLAR_NOT_SET;
    }
    // Type 3 with bipolar set returns KXE_DETECTOR_TYPE_RANGE although the bipolar call has
    // already been made. This code also takes the place of a polarity failure held in pending.
    if (!isDetectorType(type)) return KXE_DETECTOR_TYPE_RANGE;
    arc.ARC_set_Det_Type(readout.reference, detector, type);
    return pending;
}

KX_API KxeErrorCode SPDGetDetType(uint32_t handle, int32_t detector, int32_t* type, uint8_t* bipolar)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    // The handle is checked first, so an unknown handle with null outputs gets
    // KXE_READOUT_NOT_OPENED, not KXE_NO_DATA.
    if (!outputsGiven(type, bipolar)) return KXE_NO_DATA;
    const InstrumentFunctions& arc = *readout.arc;
    if (!answeredYes(arc.ARC_Valid_Det_Num(readout.reference, detector))) return KXE_DETECTOR_NOT_VALID;
    // The type is read into a local, so a failed read leaves both of the host's outputs as they
    // were.
    int32_t instrumentType = 0;
    if (!answeredYes(arc.ARC_get_Det_Type(readout.reference, detector, &instrumentType)))
        return KXE_INSTRUMENT_CALL_FAILED;
    *type = instrumentType;
    *bipolar = hostFlag(answeredYes(arc.ARC_get_Det_BiPolar(readout.reference, detector)));
    return KXE_SUCCESS;
}

}  // extern "C"
