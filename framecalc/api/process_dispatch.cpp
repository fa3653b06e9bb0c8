#include "api/process_dispatch.h"

#include "api/process_codes.h"
#include "arith2/two_image.h"
#include "bayer/bayer_process.h"
#include "online/online_frame.h"
#include "ops/single_image.h"
#include "value_rules.h"

namespace kx {
namespace {

KxeErrorCode runOnline(MathInstance& instance, KxdDataStruct& rec)
{
    // The online input is borrowed and may never have been given.
    if (instance.onlineInput == nullptr) return KXE_NO_DATA;
    return online::runOnlineFrame({instance.onlineFlags, instance.onlineInput, instance.floatCopy, instance.integerCopy,
                                   instance.reciprocalCopy, &rec, instance.constantA, instance.constantB,
                                   instance.frameCount, instance.frameCounter});
}

// Constant A as the Bayer shift: truncated toward zero, low 16 bits.
uint16_t bayerShift(double constantA) noexcept { return lowBits<uint16_t>(truncateToInt64(constantA)); }

}  // namespace

KxeErrorCode runProcess(MathInstance& instance, KxdDataStruct& rec)
{
    const int32_t code = instance.processCode;
    if (isTwoImageProcess(code)) {
        if (instance.operand0 == nullptr || instance.operand1 == nullptr) return KXE_NO_DATA;
        return runTwoImage(code, rec, *instance.operand0, *instance.operand1);
    }
    if (isSingleImageOp(code)) {
        if (instance.operand0 == nullptr) return KXE_NO_DATA;
        if (rec.type == KXD_RGB24) return runColourCopy(rec, *instance.operand0);
        return runSingleImage(code, rec, *instance.operand0, instance.constantA, instance.constantB);
    }
    if (code == KX_PROCESS_BAYER_SIMPLE) {
        if (instance.operand0 == nullptr) return KXE_NO_DATA;
        return runBayerSimpleProcess(&rec, instance.operand0, bayerShift(instance.constantA));
    }
    if (code == KX_PROCESS_BAYER_INTERPOLATE) {
        if (instance.operand0 == nullptr) return KXE_NO_DATA;
        return runBayerInterpolateProcess(&rec, instance.operand0, bayerShift(instance.constantA), instance.bayer);
    }
    if (code == KX_PROCESS_ONLINE) return runOnline(instance, rec);
    return KXE_PROCESS_NOT_SUPPORTED;
}

}  // namespace kx
