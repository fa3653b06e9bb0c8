#include "online_correction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "element_rules.h"
#include "host_error.h"

namespace kxhost {

namespace {

// Reference frames are paired with the frame element by element, so each
// must hold at least as many elements.
void checkReference(const Image* reference, const char* role, std::size_t elements)
{
    if (reference != nullptr && reference->elementCount() < elements)
        badInput(std::string(role) + " frame has " + std::to_string(reference->elementCount()) +
                 " elements, fewer than the " + std::to_string(elements) + " of a frame");
}

// The layer converts a reference into its own copy at once and only reads
// the record's buffer, so the host's image is lent as it is: every worker's
// instance of a series is handed the same one.
void handOver(MathInstance& instance, int32_t code, const Image* reference)
{
    if (reference == nullptr) return;
    KxdDataStruct record{};
    record.data = const_cast<unsigned char*>(reference->bytes.data());
    record.xSize = reference->width;
    record.ySize = reference->height;
    record.type = reference->type;
    record.zSize = 1;
    instance.setData(code, record);
}

// The size rule of Image::blank, for a shape whose buffer is made later.
void checkShape(uint32_t width, uint32_t height)
{
    const uint64_t count = uint64_t{width} * height;
    if (width == 0 || height == 0 || count > uint64_t{std::numeric_limits<int32_t>::max()})
        badInput("image size " + std::to_string(width) + " x " + std::to_string(height) + " is not usable");
}

constexpr std::array<uint32_t, 7> kOnlineInputTypes = {KXD_U8, KXD_U16, KXD_I16, KXD_U32, KXD_I32, KXD_RGB24, KXD_C24};

struct IntegerRange {
    double lowest;
    double highest;
};

IntegerRange rangeOf(uint32_t type)
{
    switch (type) {
    case KXD_I8: return {-128.0, 127.0};
    case KXD_U8: return {0.0, 255.0};
    case KXD_I16: return {-32768.0, 32767.0};
    case KXD_U16: return {0.0, 65535.0};
    case KXD_I32: return {-2147483648.0, 2147483647.0};
    case KXD_U32: return {0.0, 4294967295.0};
    default: return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    }
}

bool isIntegerType(uint32_t type) { return type != KXD_F32 && type != KXD_F64; }

}  // namespace

bool onlineInputAccepts(uint32_t type)
{
    return std::find(kOnlineInputTypes.begin(), kOnlineInputTypes.end(), type) != kOnlineInputTypes.end();
}

std::string onlineInputTypes()
{
    std::string names;
    for (std::size_t k = 0; k < kOnlineInputTypes.size(); ++k)
        names += (k == 0 ? "" : k + 1 == kOnlineInputTypes.size() ? " or " : ", ") + typeName(kOnlineInputTypes[k]);
    return names;
}

void OnlineCorrection::check(const CorrectionSteps& steps, uint32_t width, uint32_t height, uint32_t inputType)
{
    checkShape(width, height);
    if (!onlineInputAccepts(inputType))
        badInput("frames of " + typeName(inputType) + " elements are not taken by the online pipeline, which takes " +
                 onlineInputTypes() + " frames");
    const std::size_t elements = std::size_t{width} * height;
    checkReference(steps.dark, "dark", elements);
    checkReference(steps.flat, "flat-field", elements);
    checkReference(steps.logFactorFrame, "logarithm factor", elements);
}

Image OnlineCorrection::blankOutput(const CorrectionSteps& steps, uint32_t width, uint32_t height)
{
    return steps.rotate90 ? Image::blank(height, width, steps.outputType) : Image::blank(width, height, steps.outputType);
}

OnlineCorrection::OnlineCorrection(const MathLayer& layer, const CorrectionSteps& steps, uint32_t width,
                                   uint32_t height, uint32_t inputType)
    : instance_(layer), sumFrames_(std::max(steps.sumFrames, 1U)), width_(width), height_(height),
      inputType_(inputType), outputType_(steps.outputType)
{
    check(steps, width, height, inputType);

    // No buffer yet: the layer reads the camera record only while it processes a frame.
    cameraRecord_.xSize = width;
    cameraRecord_.ySize = height;
    cameraRecord_.type = inputType;
    cameraRecord_.zSize = 1;
    instance_.setData(KX_DATA_ONLINE_INPUT, cameraRecord_);
    handOver(instance_, KX_DATA_DARK, steps.dark);
    handOver(instance_, steps.flatByMaximum ? KX_DATA_FLAT_BY_MAXIMUM : KX_DATA_FLAT_BY_MEAN, steps.flat);
    if (steps.logFactor) {
        Image factor = Image::blank(width, height, KXD_F32);
        std::fill_n(factor.elements<float>(), factor.elementCount(), static_cast<float>(*steps.logFactor));
        handOver(instance_, KX_DATA_LOG_FACTOR, &factor);
    } else {
        handOver(instance_, KX_DATA_LOG_FACTOR, steps.logFactorFrame);
    }

    instance_.setProcess(KX_PROCESS_ONLINE);
    if (steps.dark != nullptr) instance_.setProcess(KX_STEP_DARK);
    if (steps.flat != nullptr) instance_.setProcess(KX_STEP_GAIN);
    if (steps.flipVertical) instance_.setProcess(KX_STEP_FLIP_VERTICAL);
    if (steps.flipHorizontal) instance_.setProcess(KX_STEP_FLIP_HORIZONTAL);
    if (steps.rotate90) instance_.setProcess(KX_STEP_ROTATE90);
    if (steps.logFactor || steps.logFactorFrame != nullptr) instance_.setProcess(KX_STEP_LOG);
    if (steps.threshold) {
        instance_.setConstant(KX_CONSTANT_A, *steps.threshold);
        instance_.setProcess(KX_STEP_THRESHOLD);
    }
    if (steps.clip) {
        instance_.setConstant(KX_CONSTANT_A, steps.clip->first);
        instance_.setConstant(KX_CONSTANT_B, steps.clip->second);
        instance_.setProcess(KX_STEP_CLIP);
    }
    if (sumFrames_ > 1) {
        instance_.setConstant(KX_CONSTANT_FRAME_COUNT, sumFrames_);
        instance_.setProcess(KX_STEP_SUM);
    }

    // The quarter turn leaves a frame of height elements per row and width rows.
    outputWidth_ = steps.rotate90 ? height : width;
    outputHeight_ = steps.rotate90 ? width : height;

    if (steps.countWrapped && isIntegerType(steps.outputType)) {
        CorrectionSteps unwrapped = steps;
        unwrapped.outputType = KXD_F64;
        unwrapped.countWrapped = false;
        unwrapped_ = std::make_unique<OnlineCorrection>(layer, unwrapped, width, height, inputType);
    }
}

void OnlineCorrection::makeBuffers() const
{
    if (!camera_.bytes.empty()) return;
    camera_ = Image::blank(width_, height_, inputType_);
    output_ = Image::blank(outputWidth_, outputHeight_, outputType_);
}

const Image& OnlineCorrection::output() const
{
    makeBuffers();
    return output_;
}

void OnlineCorrection::restartRun()
{
    instance_.reset();
    framesInRun_ = 0;
    if (unwrapped_) unwrapped_->restartRun();
}

uint64_t OnlineCorrection::wrappedInOutput() const
{
    if (!unwrapped_) return 0;
    const IntegerRange range = rangeOf(outputType_);
    const Image& exact = unwrapped_->output();
    const double* values = exact.elements<double>();
    uint64_t wrapped = 0;
    for (std::size_t i = 0; i < exact.elementCount(); ++i) {
        // The layer truncates toward zero before it keeps the low bits; NaN fails both tests and counts.
        const double stored = std::trunc(values[i]);
        wrapped += (stored >= range.lowest && stored <= range.highest) ? 0 : 1;
    }
    return wrapped;
}

namespace {

void checkFrame(const Image& frame, uint32_t width, uint32_t height, uint32_t type)
{
    if (frame.width != width || frame.height != height || frame.type != type)
        badInput("frame of " + std::to_string(frame.width) + " x " + std::to_string(frame.height) + " " +
                 typeName(frame.type) + " differs from the series' " + std::to_string(width) + " x " +
                 std::to_string(height) + " " + typeName(type));
    // The layer reads and rearranges the buffer by the shape alone.
    if (frame.bytes.size() != frame.elementCount() * kx::elementSize(type))
        badInput("frame buffer of " + std::to_string(frame.bytes.size()) + " bytes does not hold its " +
                 std::to_string(width) + " x " + std::to_string(height) + " " + typeName(type) + " elements");
}

}  // namespace

bool OnlineCorrection::processInto(Image& frame, Image& output)
{
    checkFrame(frame, width_, height_, inputType_);
    if (output.width != outputWidth_ || output.height != outputHeight_ || output.type != outputType_)
        badInput("an output image of another shape or type than the correction's");
    // The f64 twin reads the frame before the pre-steps rearrange it here.
    if (unwrapped_) unwrapped_->process(frame);
    // The instance borrows the camera record: pointed at frame for this call only.
    cameraRecord_.data = frame.bytes.data();
    KxdDataStruct outputRecord = output.record();
    const KxeErrorCode rc = instance_.tryProcess(outputRecord);
    cameraRecord_.data = camera_.bytes.data();
    checkLayerResult("MathProcessData", rc);
    framesInRun_ = framesInRun_ % sumFrames_ + 1;
    return framesInRun_ == sumFrames_;
}

bool OnlineCorrection::process(const Image& frame)
{
    checkFrame(frame, width_, height_, inputType_);
    makeBuffers();
    cameraRecord_.data = camera_.bytes.data();
    // The pre-steps rearrange the camera buffer in place, so each frame is copied in afresh.
    std::copy(frame.bytes.begin(), frame.bytes.end(), camera_.bytes.begin());
    KxdDataStruct outputRecord = output_.record();
    instance_.process(outputRecord);
    if (unwrapped_) unwrapped_->process(frame);
    framesInRun_ = framesInRun_ % sumFrames_ + 1;
    return framesInRun_ == sumFrames_;
}

}  // namespace kxhost
