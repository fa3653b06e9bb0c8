// SPDGetSerialNum: the read-out system's serial number.
#include "detector/opened_readout.h"
#include "instrument/instrument_results.h"
#include "sensorlink.h"

using namespace kx;

extern "C" {

KX_API KxeErrorCode SPDGetSerialNum(uint32_t handle, char* text)
{
    const OpenedReadout readout = openedReadout(handle);
    if (!readout) return KXE_READOUT_NOT_OPENED;
    if (!outputsGiven(text)) return KXE_NO_DATA;
    // This call answers zero for success, unlike the others. The host's
    // buffer goes to the instrument as it is: the host chose its size.
    if (answeredYes(readout.arc->ARC_get_ReadOut_Serial_CString(readout.reference, text)))
        return KXE_INSTRUMENT_CALL_FAILED;
    return KXE_SUCCESS;
}

}  // extern "C"
