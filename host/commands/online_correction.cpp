#include "online_correction.h"

#include <algorithm>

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
