#include "api/process_dispatch.h"

#include <cstdint>

#include "api/process_codes.h"
#include "api/source_view.h"
#include "arith2/two_image.h"
#include "bayer/bayer_process.h"
#include "element_rules.h"
#include "online/online_frame.h"
#include "ops/single_image.h"
#include "value_rules.h"

namespace kx {
namespace {

KxeErrorCode runOnline(MathInstance& instance, KxdDataStruct& rec)
{
    // The online input is borrowed and may never have been given.
    if (instance.onlineInput == nullptr) return KXE_NO_DATA;
    SourceView input(*instance.onlineInput, rec, false);
    if (input.failed()) return KXE_NO_DATA;
    const KxeErrorCode result = online::runOnlineFrame(
        {instance.onlineFlags, &input.record(), instance.floatCopy, instance.integerCopy, instance.reciprocalCopy, &rec,
         instance.constantA, instance.constantB, instance.frameCount, instance.frameCounter});
    input.writeBackOutsideDestination();
    return result;
}

// Constant A as the Bayer shift: truncated toward zero, low 16 bits.
uint16_t bayerShift(double constantA) noexcept { return lowBits<uint16_t>(truncateToInt64(constantA)); }

}  // namespace

KxeErrorCode runProcess(MathInstance& instance, KxdDataStruct& rec)
{
    const int32_t code = instance.processCode;
    if (isTwoImageProcess(code)) {
        if (instance.operand0 == nullptr || instance.operand1 == nullptr) return KXE_NO_DATA;
        SourceView a(*instance.operand0, rec, true);
        SourceView b(*instance.operand1, rec, true);
        if (a.failed() || b.failed()) return KXE_NO_DATA;
        return runTwoImage(code, rec, a.record(), b.record());
    }
    if (isSingleImageOp(code)) {
        if (instance.operand0 == nullptr) return KXE_NO_DATA;
        if (rec.type == KXD_RGB24) return runColourCopy(rec, *instance.operand0);
        SourceView source(*instance.operand0, rec, true);
        if (source.failed()) return KXE_NO_DATA;
        return runSingleImage(code, rec, source.record(), instance.constantA, instance.constantB);
    }
    if (code == KX_PROCESS_BAYER_SIMPLE) {
        if (instance.operand0 == nullptr) return KXE_NO_DATA;
        // Pixel row i is written behind source rows 2i and 2i+1, so only a
        // start other than the mosaic's needs the mosaic copied.
        const KxdDataStruct& src = *instance.operand0;
        SourceView source(src, uint64_t{src.xSize} * src.ySize * 2, rec.data, uint64_t{rec.xSize} * rec.ySize * 3,
                          true);
        if (source.failed()) return KXE_NO_DATA;
        return runBayerSimpleProcess(&rec, &source.record(), bayerShift(instance.constantA));
    }
    if (code == KX_PROCESS_BAYER_INTERPOLATE) {
        if (instance.operand0 == nullptr) return KXE_NO_DATA;
        // Each pixel reads the rows around its sample: a mosaic the pixels
        // overlap at all is read from a copy (W x H samples into as many pixels).
        const KxdDataStruct& src = *instance.operand0;
        const bool typed = src.type == KXD_U8 || src.type == KXD_U16 || src.type == KXD_I16 || src.type == KXD_U32 ||
                           src.type == KXD_I32;
        const uint64_t samples = typed ? uint64_t{src.xSize} * src.ySize : 0;
        SourceView source(src, samples * elementSize(src.type), rec.data, samples * 3, false);
        if (source.failed()) return KXE_NO_DATA;
        return runBayerInterpolateProcess(&rec, &source.record(), bayerShift(instance.constantA), instance.bayer);
    }
    if (code == KX_PROCESS_ONLINE) return runOnline(instance, rec);
    return KXE_PROCESS_NOT_SUPPORTED;
}

}  // namespace kx
