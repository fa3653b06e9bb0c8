// SPDRead and SPDReadAll. Both succeed whatever the instrument answered: the
// host judges the read by the status, the instrument's answer sign-extended.
#include "detector/opened_readout.h"
#include "instrument/instrument_results.h"
#include "sensorlink.h"

using namespace kx;

extern "C" {

KX_API KxeErrorCode SPDRead(uint32_t handle, int32_t detector, double* value, int32_t* status)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    if (!outputsGiven(value, status)) return KXE_NO_DATA;
    double reading = 0.0;
    const int32_t answer = readout.arc->ARC_Det_Read(readout.reference, detector, &reading);
    *value = reading;
    *status = signedStatus(answer);
    return KXE_SUCCESS;
}

KX_API KxeErrorCode SPDReadAll(uint32_t handle, int32_t value1, int32_t value2, int32_t value3, int32_t* status)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    if (!outputsGiven(status)) return KXE_NO_DATA;
    *status = signedStatus(readout.arc->ARC_Det_ReadAll(readout.reference, value1, value2, value3));
    return KXE_SUCCESS;
}

}  // extern "C"
