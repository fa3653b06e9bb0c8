#include "api/process_dispatch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "api/process_codes.h"
#include "arith2/two_image.h"
#include "bayer/bayer_process.h"
#include "element_rules.h"
#include "online/online_frame.h"
#include "ops/single_image.h"
#include "value_rules.h"

namespace kx {
namespace {

// The element loops walk forward, so a destination that shares a source's
// buffer is safe only where it starts with the source and its elements are
// no wider: each element is then written at or behind the bytes still to be
// read. A wider destination over the same buffer (U16 operands into an F32
// result in operand 0's buffer), or one starting inside the source, would
// overwrite source elements before they are read. Such a source is read from
// a copy of its own; no other call allocates here. (The online input may
// hold more elements than the output; the two element-wise families need
// equal counts and refuse others before touching a buffer.)
class SourceView {
public:
    // Element-wise operations: counts by the element count rule.
    SourceView(const KxdDataStruct& source, const KxdDataStruct& destination, bool equalCounts) noexcept
        : record_(source)
    {
        const int32_t count = elementCount(source);
        const int32_t destinationCount = elementCount(destination);
        if (count < 1 || destinationCount < 1 || (equalCounts && destinationCount != count) ||
            !isNumericType(source.type) || !isNumericType(destination.type))
            return;  // the operation refuses these records before it touches a buffer
        const bool sameStartSafe = elementSize(destination.type) <= elementSize(source.type);
        snapshot(static_cast<uint64_t>(count) * elementSize(source.type), destination.data,
                 static_cast<uint64_t>(destinationCount) * elementSize(destination.type), sameStartSafe);
    }

    // Any other reader: the bytes it reads and writes, and whether writing
    // from the source's own start is safe.
    SourceView(const KxdDataStruct& source, uint64_t sourceBytes, const void* destination, uint64_t destinationBytes,
               bool sameStartSafe) noexcept
        : record_(source)
    {
        snapshot(sourceBytes, destination, destinationBytes, sameStartSafe);
    }

    ~SourceView() { std::free(copy_); }
    SourceView(const SourceView&) = delete;
    SourceView& operator=(const SourceView&) = delete;

    // No memory for the copy: the operation does not run.
    bool failed() const noexcept { return failed_; }
    KxdDataStruct& record() noexcept { return record_; }

    // The online pre-steps rearrange their input in place: the source bytes
    // the destination did not overwrite take the copy's rearranged bytes.
    void writeBackOutsideDestination() const noexcept
    {
        if (copy_ == nullptr) return;
        const std::uintptr_t sourceEnd = sourceStart_ + sourceBytes_;
        const std::uintptr_t destinationEnd = destinationStart_ + destinationBytes_;
        auto put = [&](std::uintptr_t from, std::uintptr_t to) {
            if (from >= to) return;
            std::memcpy(reinterpret_cast<void*>(from), static_cast<const char*>(copy_) + (from - sourceStart_),
                        to - from);
        };
        put(sourceStart_, destinationStart_ < sourceEnd ? destinationStart_ : sourceEnd);
        put(destinationEnd > sourceStart_ ? destinationEnd : sourceStart_, sourceEnd);
    }

private:
    void snapshot(uint64_t sourceBytes, const void* destination, uint64_t destinationBytes, bool sameStartSafe) noexcept
    {
        if (record_.data == nullptr || destination == nullptr || sourceBytes == 0 || destinationBytes == 0) return;
        // Spans the address space cannot hold describe no real buffer.
        constexpr uint64_t kAddressable = std::numeric_limits<std::uintptr_t>::max() / 2;
        if (sourceBytes > kAddressable || destinationBytes > kAddressable) return;
        sourceStart_ = reinterpret_cast<std::uintptr_t>(record_.data);
        sourceBytes_ = static_cast<std::size_t>(sourceBytes);
        destinationStart_ = reinterpret_cast<std::uintptr_t>(destination);
        destinationBytes_ = static_cast<std::size_t>(destinationBytes);
        const bool overlap =
            sourceStart_ < destinationStart_ + destinationBytes && destinationStart_ < sourceStart_ + sourceBytes;
        if (!overlap || (sourceStart_ == destinationStart_ && sameStartSafe)) return;
        copy_ = std::malloc(sourceBytes_);
        if (copy_ == nullptr) {
            failed_ = true;
            return;
        }
        std::memcpy(copy_, record_.data, sourceBytes_);
        record_.data = copy_;
    }

    KxdDataStruct record_;
    void* copy_ = nullptr;
    bool failed_ = false;
    std::uintptr_t sourceStart_ = 0;
    std::size_t sourceBytes_ = 0;
    std::uintptr_t destinationStart_ = 0;
    std::size_t destinationBytes_ = 0;
};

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
