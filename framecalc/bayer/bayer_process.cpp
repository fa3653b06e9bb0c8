#include "bayer/bayer_process.h"

namespace kx {

// The Bayer conversions are not built yet.
KxeErrorCode runBayerSimpleProcess(KxdDataStruct*, KxdDataStruct*, uint16_t) { return KXE_PROCESS_NOT_SUPPORTED; }
KxeErrorCode runBayerInterpolateProcess(KxdDataStruct*, KxdDataStruct*, uint16_t, const BayerParameters&)
{
    return KXE_PROCESS_NOT_SUPPORTED;
}

}  // namespace kx
