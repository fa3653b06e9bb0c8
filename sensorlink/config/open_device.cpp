#include "config/open_device.h"

#include <cstddef>

#include "config/handle_table.h"
#include "instrument/instrument_binding.h"
#include "instrument/instrument_results.h"
#include "sensorlink.h"

namespace kx {
namespace {

constexpr std::size_t kReadoutTextSize = 128;

// Port count: the low 16 bits, signed; a negative count walks no port.
int16_t foundPortCount(const InstrumentFunctions& arc)
{
    const int16_t count = lowBits<int16_t>(arc.ARC_get_Num_Found_Inst_Ports());
    if (count != 0) return count;
    // The search writes a 32-bit count; it gets a 32-bit variable of its own.
    int32_t found = 0;
    arc.ARC_Search_For_Inst(&found);
    return lowBits<int16_t>(found);
}

// Opened, valid, and detector 0 reads without error: a usable readout.
// Readouts that open are left open, used or not.
bool openUsableReadout(const InstrumentFunctions& arc, int32_t port, int32_t* reference, bool* openFailed)
{
    int32_t extra1 = 0;
    int32_t extra2 = 0;
    if (!answeredYes(arc.ARC_Open_ReadOut(port, reference, &extra1, &extra2))) {
        *openFailed = true;
        return false;
    }
    char text[kReadoutTextSize] = {};
    arc.ARC_get_ReadOut_Model_CString(*reference, text);
    arc.ARC_get_ReadOut_Serial_CString(*reference, text);
    if (!answeredYes(arc.ARC_Valid_ReadOut_Enum(*reference))) return false;
    double value = 0.0;
    return !answeredYes(arc.ARC_Det_Read(*reference, 0, &value));
}

}  // namespace

KxeErrorCode openDevice(uint32_t handle)
{
    const uint32_t deviceNumber = handle & SPD_HANDLE_DEVICE_MASK;
    // The table has an entry for devices 1 to 16 only.
    if (deviceNumber < 1 || deviceNumber > kHandleTableSize) return KXE_NO_INSTRUMENT;
    if (!bindInstrumentLibrary()) return KXE_NO_INSTRUMENT;
    const InstrumentFunctions& arc = instrument();
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
    if (!answeredYes(arc.ARC_Ver(&major, &minor, &build))) return KXE_NO_INSTRUMENT;

    const int16_t portCount = foundPortCount(arc);
    if (portCount == 0) return KXE_NO_INSTRUMENT;
    bool openFailed = false;
    uint32_t seen = 0;
    for (int32_t port = 0; port < portCount; ++port) {
        int32_t reference = 0;
        if (!openUsableReadout(arc, port, &reference, &openFailed)) continue;
        if (++seen == deviceNumber) {
            storeOpenedReadout(deviceNumber, handle | SPD_HANDLE_OPENED_BIT, reference);
            return KXE_SUCCESS;
        }
    }
    return openFailed ? KXE_READOUT_NOT_OPENED : KXE_NO_INSTRUMENT;
}

}  // namespace kx
