// A stream of camera frames corrected by the math layer's online pipeline:
// one math instance, the camera buffer registered once as its online input,
// the reference frames handed over before the first frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "image.h"
#include "math_layer.h"

namespace kxhost {

struct CorrectionSteps {
    const Image* dark = nullptr;            // subtracted from every frame
    const Image* flat = nullptr;            // flat field, made into a gain map
    bool flatByMaximum = false;             // normalise the flat by its maximum instead of its mean
    std::optional<double> logFactor;        // common logarithm of value x factor
    const Image* logFactorFrame = nullptr;  // the same with a factor per element
    bool flipVertical = false;
    bool flipHorizontal = false;
    bool rotate90 = false;                          // a quarter turn clockwise: the output has the turned shape
    std::optional<double> threshold;                // 1 above, 0 otherwise
    std::optional<std::pair<double, double>> clip;  // lower and upper limit
    uint32_t sumFrames = 1;                         // frames summed into one result
    uint32_t outputType = KXD_F32;
    // Integer outputs wrap (the layer's rule); a second instance with f64
    // output counts the elements whose result lies outside the type.
    bool countWrapped = false;
};

// Element types the online pipeline takes as its input (MathSetData KX_DATA_ONLINE_INPUT).
bool onlineInputAccepts(uint32_t type);
// "u8, u16, i16, u32, i32, rgb24 or c24".
std::string onlineInputTypes();

class OnlineCorrection {
public:
    // Frames of width x height elements of inputType. HostError (bad file)
    // for an input type the pipeline does not take or a reference with fewer
    // elements than a frame; LayerError when the layer refuses a reference.
    OnlineCorrection(const MathLayer& layer, const CorrectionSteps& steps, uint32_t width, uint32_t height,
                     uint32_t inputType);
    // The same checks of the frames and references alone (the layer's own come with an instance).
    static void check(const CorrectionSteps& steps, uint32_t width, uint32_t height, uint32_t inputType);
    // The shape of the results: the quarter turn swaps width and height.
    static Image blankOutput(const CorrectionSteps& steps, uint32_t width, uint32_t height);
    OnlineCorrection(const OnlineCorrection&) = delete;
    OnlineCorrection& operator=(const OnlineCorrection&) = delete;

    // Copies frame into the camera buffer and processes it; true when the
    // output then holds a finished result (every frame, or the last of a sum).
    bool process(const Image& frame);

    // The same without the copies: frame is processed where it lies (the
    // pre-steps rearrange it) into output, an image of blankOutput()'s shape
    // that a summing run keeps from frame to frame. An instance used only
    // this way never makes the camera and output buffers of process().
    bool processInto(Image& frame, Image& output);
    Image blankOutput() const { return Image::blank(outputWidth_, outputHeight_, outputType_); }

    // Starts a new summing run with the next frame.
    void restartRun();

    // The latest result of process(); zeroes before the first.
    const Image& output() const;
    uint32_t framesInRun() const { return framesInRun_; }
    // Elements of the output whose result lay outside its integer type (0 unless countWrapped).
    uint64_t wrappedInOutput() const;

private:
    // The camera and output buffers of process(), made at its first call.
    void makeBuffers() const;

    MathInstance instance_;
    std::unique_ptr<OnlineCorrection> unwrapped_;  // the same steps into f64, when counting wraps
    uint32_t sumFrames_;
    uint32_t framesInRun_ = 0;
    uint32_t width_;
    uint32_t height_;
    uint32_t inputType_;
    uint32_t outputWidth_ = 0;
    uint32_t outputHeight_ = 0;
    uint32_t outputType_;
    // Empty until process() or output() first needs them: a series corrects
    // frames in their own buffers, and zeroing 24 MB per instance at 2048 x
    // 2048 into f32 was most of what making one cost.
    mutable Image camera_;
    mutable Image output_;
    // The instance borrows the camera record for as long as it lives; its
    // buffer is the frame's while processInto() runs, else camera_'s.
    KxdDataStruct cameraRecord_{};
};

}  // namespace kxhost
