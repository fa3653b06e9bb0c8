#include "online_correction.h"

#include <algorithm>

#include "host_error.h"
#include "math_codes.h"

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

void handOver(MathInstance& instance, int32_t code, const Image* reference)
{
    if (reference == nullptr) return;
    Image copy = *reference;  // the layer copies it at once; the host's image stays untouched
    KxdDataStruct record = copy.record();
    instance.setData(code, record);
}

}  // namespace

OnlineCorrection::OnlineCorrection(const MathLayer& layer, const CorrectionSteps& steps, uint32_t width,
                                   uint32_t height, uint32_t inputType)
    : instance_(layer), sumFrames_(std::max(steps.sumFrames, 1U)), camera_(Image::blank(width, height, inputType))
{
    const std::size_t elements = camera_.elementCount();
    checkReference(steps.dark, "dark", elements);
    checkReference(steps.flat, "flat-field", elements);
    checkReference(steps.logFactorFrame, "logarithm factor", elements);

    cameraRecord_ = camera_.record();
    instance_.setData(math::kOnlineInput, cameraRecord_);
    handOver(instance_, math::kDarkFrame, steps.dark);
    handOver(instance_, steps.flatByMaximum ? math::kFlatByMaximum : math::kFlatByMean, steps.flat);
    if (steps.logFactor) {
        Image factor = Image::blank(width, height, KXD_F32);
        std::fill_n(factor.elements<float>(), factor.elementCount(), static_cast<float>(*steps.logFactor));
        handOver(instance_, math::kLogFactor, &factor);
    } else {
        handOver(instance_, math::kLogFactor, steps.logFactorFrame);
    }

    instance_.setProcess(math::kProcessOnline);
    if (steps.dark != nullptr) instance_.setProcess(math::kStepDark);
    if (steps.flat != nullptr) instance_.setProcess(math::kStepGain);
    if (steps.flipVertical) instance_.setProcess(math::kStepFlipVertical);
    if (steps.flipHorizontal) instance_.setProcess(math::kStepFlipHorizontal);
    if (steps.rotate90) instance_.setProcess(math::kStepRotate90);
    if (steps.logFactor || steps.logFactorFrame != nullptr) instance_.setProcess(math::kStepLog);
    if (steps.threshold) {
        instance_.setConstant(math::kConstantA, *steps.threshold);
        instance_.setProcess(math::kStepThreshold);
    }
    if (steps.clip) {
        instance_.setConstant(math::kConstantA, steps.clip->first);
        instance_.setConstant(math::kConstantB, steps.clip->second);
        instance_.setProcess(math::kStepClip);
    }
    if (sumFrames_ > 1) {
        instance_.setConstant(math::kFrameCount, sumFrames_);
        instance_.setProcess(math::kStepSum);
    }

    // The quarter turn leaves a frame of height elements per row and width rows.
    output_ = steps.rotate90 ? Image::blank(height, width, steps.outputType)
                             : Image::blank(width, height, steps.outputType);
    outputRecord_ = output_.record();
}

bool OnlineCorrection::process(const Image& frame)
{
    if (frame.width != camera_.width || frame.height != camera_.height || frame.type != camera_.type)
        badInput("frame of " + std::to_string(frame.width) + " x " + std::to_string(frame.height) + " " +
                 typeName(frame.type) + " differs from the series' " + std::to_string(camera_.width) + " x " +
                 std::to_string(camera_.height) + " " + typeName(camera_.type));
    // The pre-steps rearrange the camera buffer in place, so each frame is copied in afresh.
    std::copy(frame.bytes.begin(), frame.bytes.end(), camera_.bytes.begin());
    instance_.process(outputRecord_);
    framesInRun_ = framesInRun_ % sumFrames_ + 1;
    return framesInRun_ == sumFrames_;
}

}  // namespace kxhost
