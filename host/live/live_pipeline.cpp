/*
 * Keeps one math instance set up for a stream of frames and runs each frame through it. The
 * constructor ties the instance to a single camera buffer, so process() only refills that buffer,
 * names the output buffer and counts the frames of a summing run. apply() compares new settings
 * with the old and passes on the costly parts only where they changed. References are stored as
 * the camera saw them and turned afresh for each hand-over. Nothing here locks, so calls must come
 * one after another.
 */
#include "live_pipeline.h"

#include <algorithm>
#include <cstring>

#include "host_error.h"

namespace kxhost {

// A field added to PipelineSettings must be added here too, or a change of it alone compares as no
// change. Doubles are compared exactly.
bool operator==(const PipelineSettings& a, const PipelineSettings& b)
{
    return a.dark == b.dark && a.gain == b.gain && a.flipVertical == b.flipVertical &&
           a.flipHorizontal == b.flipHorizontal && a.rotate90 == b.rotate90 && a.finalStep == b.finalStep &&
           a.threshold == b.threshold && a.clipLow == b.clipLow && a.clipHigh == b.clipHigh &&
           a.logFactor == b.logFactor && a.sumFrames == b.sumFrames && a.outputType == b.outputType;
}

Image orientLikeFrames(const Image& reference, bool flipVertical, bool flipHorizontal, bool rotate90)
{
    // Bytes per element, worked out from the buffer: 8 bytes for 4 elements give 2. The lower
    // bound of 1 avoids dividing by zero on an empty frame.
    const std::size_t size = reference.bytes.size() / std::max<std::size_t>(reference.elementCount(), 1);
    const uint32_t w = reference.width;
    const uint32_t h = reference.height;
    Image flipped = reference;
    // Reads from the reference and writes to a copy; flipping in place would overwrite elements
    // still to be read.
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            const uint32_t fromRow = flipVertical ? h - 1 - r : r;
            const uint32_t fromColumn = flipHorizontal ? w - 1 - c : c;
            std::memcpy(&flipped.bytes[(std::size_t{r} * w + c) * size],
                        &reference.bytes[(std::size_t{fromRow} * w + fromColumn) * size], size);
        }
    if (!rotate90) return flipped;
    // Clockwise: row r, column c of the turned frame (h elements a row, w rows) is row h-1-c, column r.
    Image turned = Image::blank(h, w, reference.type);
    // With w = 3 and h = 2, the turned element at row 0, column 0 comes from flipped row 1, column
    // 0.
    for (uint32_t r = 0; r < w; ++r)
        for (uint32_t c = 0; c < h; ++c)
            std::memcpy(&turned.bytes[(std::size_t{r} * h + c) * size],
                        &flipped.bytes[(std::size_t{h - 1 - c} * w + r) * size], size);
    return turned;
}

LivePipeline::LivePipeline(const MathLayer& layer, uint32_t width, uint32_t height, uint32_t inputType)
    : instance_(layer), width_(width), height_(height), camera_(Image::blank(width, height, inputType)),
      output_(Image::blank(width, height, settings_.outputType))
{
    // The constructor hands over the log factor because apply() does so only when it differs from
    // the previous one. output_ can use settings_.outputType because settings_ is declared before
    // it.
    cameraRecord_ = camera_.record();
    instance_.setData(KX_DATA_ONLINE_INPUT, cameraRecord_);
    instance_.setProcess(KX_PROCESS_ONLINE);
    handOverLogFactor();
}

void LivePipeline::handOverReferences()
{
    const PipelineSettings& s = settings_;
    if (dark_) {
        Image dark = orientLikeFrames(*dark_, s.flipVertical, s.flipHorizontal, s.rotate90);
        KxdDataStruct record = dark.record();
        instance_.setData(KX_DATA_DARK, record);  // copied by the layer at once
    }
    if (flat_) {
        Image flat = orientLikeFrames(*flat_, s.flipVertical, s.flipHorizontal, s.rotate90);
        KxdDataStruct record = flat.record();
        instance_.setData(KX_DATA_FLAT_BY_MEAN, record);
    }
}

void LivePipeline::handOverLogFactor()
{
    Image factor = Image::blank(width_, height_, KXD_F32);
    std::fill_n(factor.elements<float>(), factor.elementCount(), static_cast<float>(settings_.logFactor));
    KxdDataStruct record = factor.record();
    instance_.setData(KX_DATA_LOG_FACTOR, record);
}

void LivePipeline::setDark(const Image& dark)
{
    dark_ = std::make_shared<const Image>(dark);
    handOverReferences();
}

void LivePipeline::setFlat(const Image& flat)
{
    flat_ = std::make_shared<const Image>(flat);
    handOverReferences();
}

void LivePipeline::apply(const PipelineSettings& next)
{
    const PipelineSettings previous = settings_;
    // Must be stored before the hand-overs below, which read settings_ and not the argument.
    settings_ = next;
    if (next.flipVertical != previous.flipVertical || next.flipHorizontal != previous.flipHorizontal ||
        next.rotate90 != previous.rotate90)
        handOverReferences();
    if (next.logFactor != previous.logFactor) handOverLogFactor();
    instance_.setProcess(KX_STEP_DARK, next.dark);
    instance_.setProcess(KX_STEP_GAIN, next.gain);
    instance_.setProcess(KX_STEP_FLIP_VERTICAL, next.flipVertical);
    instance_.setProcess(KX_STEP_FLIP_HORIZONTAL, next.flipHorizontal);
    instance_.setProcess(KX_STEP_ROTATE90, next.rotate90);
    // One final step at a time: the layer refuses the logarithm beside the others.
    instance_.setProcess(KX_STEP_LOG, next.finalStep == FinalStep::Log);
    instance_.setProcess(KX_STEP_THRESHOLD, next.finalStep == FinalStep::Threshold);
    instance_.setProcess(KX_STEP_CLIP, next.finalStep == FinalStep::Clip);
    // Threshold and clip share constant A, so it is written again for whichever step is active.
    if (next.finalStep == FinalStep::Threshold) instance_.setConstant(KX_CONSTANT_A, next.threshold);
    if (next.finalStep == FinalStep::Clip) {
        instance_.setConstant(KX_CONSTANT_A, next.clipLow);
        instance_.setConstant(KX_CONSTANT_B, next.clipHigh);
    }
    // Either call restarts the summing run, so they are made only on a change.
    if (next.sumFrames != previous.sumFrames) {
        instance_.setConstant(KX_CONSTANT_FRAME_COUNT, next.sumFrames);
        instance_.setProcess(KX_STEP_SUM, next.sumFrames > 1);
        framesInRun_ = 0;
    }
    if (next.rotate90 != previous.rotate90 || next.outputType != previous.outputType) {
        // A quarter turn swaps the sides: 640 x 480 frames come out as 480 x 640.
        output_ = next.rotate90 ? Image::blank(height_, width_, next.outputType)
                                : Image::blank(width_, height_, next.outputType);
        // A run half summed into the old buffer cannot go on in the new one.
        instance_.reset();
        framesInRun_ = 0;
    }
}

std::shared_ptr<const Image> LivePipeline::process(const Image& raw)
{
    // The pre-steps rearrange the camera buffer, so each frame is copied in afresh.
    std::copy(raw.bytes.begin(), raw.bytes.end(), camera_.bytes.begin());
    KxdDataStruct outputRecord = output_.record();
    instance_.process(outputRecord);
    const uint32_t runLength = std::max(settings_.sumFrames, 1U);
    // Counts 1, 2, 3, 1, 2, 3 for a run of three; a run of one stays at 1, so each frame yields a
    // result.
    framesInRun_ = framesInRun_ % runLength + 1;
    if (framesInRun_ < runLength) return nullptr;
    // A copy, because the next frame writes into output_ while readers may still hold this result.
    return std::make_shared<const Image>(output_);
}

}  // namespace kxhost
