#include "arith2/two_image.h"

namespace kx {

// Two-image arithmetic is not built yet.
KxeErrorCode runTwoImage(int32_t, const KxdDataStruct&, const KxdDataStruct&, const KxdDataStruct&)
{
    return KXE_PROCESS_NOT_SUPPORTED;
}

}  // namespace kx
