#include "bayer/bayer_process.h"

#include "bayer/simple_halving.h"
#include "bayer/typed_interpolation.h"

namespace kx {

KxeErrorCode runBayerSimpleProcess(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift)
{
    return halveMosaic(dst, src, shift);
}

// Any source type other than the five Bayer sample types runs nothing and
// counts as success, as hosts expect of KX_PROCESS_BAYER_INTERPOLATE.
KxeErrorCode runBayerInterpolateProcess(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift,
                                        const BayerParameters& parameters)
{
    const TypedInterpolation interpolate = typedInterpolationFor(src->type);
    if (interpolate == nullptr) return KXE_SUCCESS;
    return interpolate(dst, src, shift, parameters);
}

}  // namespace kx
