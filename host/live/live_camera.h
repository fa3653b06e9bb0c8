// Where kxhost live takes its frames from: the synthetic colour camera of
// the demo, made frame by frame with a chart that moves, or a file series
// played in a loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image.h"

namespace kxhost {

// What the synthetic camera looks at: the chart, the closed shutter (for a
// dark) or an even white field (for a flat).
enum class Scene { Chart, Covered, White };

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The next frame, written into frame (of the source's shape and type).
    virtual void next(Image& frame) = 0;
    virtual uint32_t width() const = 0;
    virtual uint32_t height() const = 0;
    virtual uint32_t type() const = 0;
    virtual uint16_t pattern() const = 0;  // Bayer pattern code of the mosaic
    // Only the synthetic camera changes its scene; false elsewhere.
    virtual bool setScene(Scene) { return false; }
    virtual std::optional<Scene> scene() const { return std::nullopt; }
    virtual std::string describe() const = 0;
};

// The demo's camera model, sped up for a stream: the scene, vignetting and
// dark are worked out once, the noise drawn from a table, so a 1024 x 1024
// frame costs a few milliseconds. The chart moves two columns per frame.
std::unique_ptr<FrameSource> makeSyntheticSource(uint32_t width, uint32_t height, uint32_t seed);

// The frames of path (any format kxhost reads) played in a loop, read as they
// are played. HostError for a file whose frames the online pipeline cannot
// take; a frame that cannot be read later is a camera that stopped: the
// file is opened again for the next frame.
std::unique_ptr<FrameSource> makeFileSource(const std::string& path, uint16_t pattern);

Scene sceneFromName(const std::string& name);  // HostError (bad argument) for another name
std::string sceneName(Scene scene);

}  // namespace kxhost
