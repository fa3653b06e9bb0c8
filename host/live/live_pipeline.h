// The online pipeline of kxhost live: one math instance corrects every frame
// of the stream, as a host corrects its camera's frames. Changes of the steps
// reach the instance through MathSetProcess, MathSetConstant and MathSetData
// between two frames, never during one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "image.h"
#include "math_layer.h"

namespace kxhost {

enum class FinalStep { None, Threshold, Clip, Log };

struct PipelineSettings {
    bool dark = false;  // subtract the captured dark
    bool gain = false;  // multiply by the gain map of the captured flat
    bool flipVertical = false;
    bool flipHorizontal = false;
    bool rotate90 = false;  // a quarter turn clockwise
    FinalStep finalStep = FinalStep::None;
    double threshold = 0;
    double clipLow = 0;
    double clipHigh = 4095;
    double logFactor = 1;
    uint32_t sumFrames = 1;
    uint32_t outputType = KXD_I32;  // i32 or f32
};

bool operator==(const PipelineSettings& a, const PipelineSettings& b);

// Frames the pipeline sums at most: a run longer than this is not a live view.
constexpr uint32_t kMaxSumFrames = 1000;

class LivePipeline {
public:
    // Frames of width x height elements of inputType (a type the online pipeline takes).
    LivePipeline(const MathLayer& layer, uint32_t width, uint32_t height, uint32_t inputType);

    // Takes effect with the next frame. The caller has checked the settings
    // (a dark or flat must have been captured before its step is switched on).
    void apply(const PipelineSettings& settings);
    // The averaged reference frames, in the camera's orientation: the host
    // turns them with the frames before handing them to the layer.
    void setDark(const Image& dark);
    void setFlat(const Image& flat);
    bool hasDark() const { return dark_ != nullptr; }
    bool hasFlat() const { return flat_ != nullptr; }

    // Corrects raw (left untouched). The finished result, or null while a
    // summing run has more frames to come.
    std::shared_ptr<const Image> process(const Image& raw);

    const PipelineSettings& settings() const { return settings_; }

private:
    void handOverReferences();
    void handOverLogFactor();

    MathInstance instance_;
    uint32_t width_;
    uint32_t height_;
    PipelineSettings settings_;
    Image camera_;
    Image output_;
    KxdDataStruct cameraRecord_{};  // borrowed by the instance for as long as it lives
    uint32_t framesInRun_ = 0;
    std::shared_ptr<const Image> dark_;
    std::shared_ptr<const Image> flat_;
};

// The reference frame as the pre-steps leave a frame: flipped, then turned.
Image orientLikeFrames(const Image& reference, bool flipVertical, bool flipHorizontal, bool rotate90);

}  // namespace kxhost
