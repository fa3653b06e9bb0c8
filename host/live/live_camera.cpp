#include "live_camera.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>

#include "host_error.h"
#include "image_files.h"
#include "online_correction.h"
#include "synthetic_camera.h"

namespace kxhost {

namespace {

constexpr uint32_t kColumnsPerFrame = 2;
constexpr std::size_t kNormalTableSize = 1 << 16;

class SyntheticSource final : public FrameSource {
public:
    SyntheticSource(uint32_t width, uint32_t height, uint32_t seed) : width_(width), height_(height), random_(seed | 1U)
    {
        if (width < 2 || height < 2) badArgument("--width and --height must be at least 2");
        const std::size_t samples = std::size_t{width} * height;
        chart_.resize(samples * 3);
        dark_.resize(samples);
        light_.resize(samples);
        channel_.resize(samples);
        for (uint32_t row = 0; row < height; ++row)
            for (uint32_t column = 0; column < width; ++column) {
                const std::size_t i = std::size_t{row} * width + column;
                for (int c = 0; c < 3; ++c)
                    chart_[i * 3 + static_cast<std::size_t>(c)] =
                        static_cast<float>(syntheticChartAt(row, column, width, height, c));
                dark_[i] = static_cast<float>(syntheticDarkAt(row, column));
                light_[i] =
                    static_cast<float>(kSyntheticSignalScale * syntheticVignettingAt(row, column, width, height));
                channel_[i] = static_cast<uint8_t>(syntheticChannelAt(row, column));
            }
        std::mt19937 random(seed);
        std::normal_distribution<float> normal(0.0F, 1.0F);
        normals_.resize(kNormalTableSize);
        for (float& value : normals_) value = normal(random);
    }

    void next(Image& frame) override
    {
        uint16_t* samples = frame.elements<uint16_t>();
        const Scene scene = scene_.load();
        const uint32_t shift = offset_;
        offset_ = (offset_ + kColumnsPerFrame) % width_;
        constexpr float kVariance = static_cast<float>(kSyntheticReadNoise * kSyntheticReadNoise);
        constexpr float kFullScale = static_cast<float>(kSyntheticFullScale);
        for (uint32_t row = 0; row < height_; ++row) {
            const std::size_t base = std::size_t{row} * width_;
            // The chart slides to the left and comes back in from the right.
            std::size_t seen = base + shift;
            const std::size_t rowEnd = base + width_;
            for (uint32_t column = 0; column < width_; ++column, ++seen) {
                if (seen == rowEnd) seen = base;
                const std::size_t i = base + column;
                float reflectance = 0.0F;
                if (scene == Scene::Chart)
                    reflectance = chart_[seen * 3 + channel_[i]];
                else if (scene == Scene::White)
                    reflectance = 0.8F;
                const float signal = reflectance * light_[i];
                const float counts = dark_[i] + signal + std::sqrt(kVariance + signal) * normals_[draw()];
                // Held to the sensor's range first, so adding a half and truncating rounds.
                samples[i] = static_cast<uint16_t>(std::clamp(counts, 0.0F, kFullScale) + 0.5F);
            }
        }
    }

    uint32_t width() const override { return width_; }
    uint32_t height() const override { return height_; }
    uint32_t type() const override { return KXD_U16; }
    uint16_t pattern() const override { return kSyntheticPattern; }
    bool setScene(Scene scene) override
    {
        scene_ = scene;
        return true;
    }
    std::optional<Scene> scene() const override { return scene_.load(); }
    std::string describe() const override
    {
        return "synthetic camera " + std::to_string(width_) + " x " + std::to_string(height_) + " u16";
    }

private:
    // xorshift32: a table index per sample at a fraction of a library distribution's cost.
    std::size_t draw()
    {
        random_ ^= random_ << 13;
        random_ ^= random_ >> 17;
        random_ ^= random_ << 5;
        return random_ & (kNormalTableSize - 1);
    }

    uint32_t width_;
    uint32_t height_;
    uint32_t random_;
    uint32_t offset_ = 0;
    std::atomic<Scene> scene_{Scene::Chart};
    std::vector<float> chart_;  // reflectance of each position, red, green and blue
    std::vector<uint8_t> channel_;
    std::vector<float> dark_;
    std::vector<float> light_;
    std::vector<float> normals_;
};

// Frames read from the open file as they are played, so a long series never
// has to fit in memory; the reader goes back to the first after the last.
class FileSource final : public FrameSource {
public:
    FileSource(const std::string& path, uint16_t pattern)
        : path_(path), pattern_(pattern), reader_(openFrameReader(path)), shape_(reader_->shape()),
          frames_(shape_.frames)
    {
        if (!onlineInputAccepts(shape_.type) || shape_.type == KXD_RGB24 || shape_.type == KXD_C24)
            badInput(path + ": frames of " + typeName(shape_.type) +
                     " elements are not a mosaic the live view takes (u8, u16, i16, u32 or i32)");
        if (shape_.width < 2 || shape_.height < 2) badInput(path + ": frames must be at least 2 x 2");
        if (shape_.frames == 0) badInput(path + " holds no frame");
        reader_->read(0, first_);  // a file that cannot deliver its first frame is refused before the page opens
    }

    void next(Image& frame) override
    {
        if (index_ == 0) {
            frame.bytes = first_.bytes;
        } else {
            try {
                if (!reader_) reopen();
                reader_->read(index_, frame);
            } catch (...) {
                // Opened afresh at the next frame: the file may come back (a
                // share reconnected, the series written again, even under a
                // new inode), and the reader that failed may hold stale state.
                reader_.reset();
                throw;
            }
        }
        index_ = (index_ + 1) % frames_;
    }
    uint32_t width() const override { return shape_.width; }
    uint32_t height() const override { return shape_.height; }
    uint32_t type() const override { return shape_.type; }
    uint16_t pattern() const override { return pattern_; }
    std::string describe() const override
    {
        return path_ + ", " + std::to_string(frames_.load()) + " frame(s) of " + std::to_string(shape_.width) + " x " +
               std::to_string(shape_.height) + " " + typeName(shape_.type) + " in a loop";
    }

private:
    // The frames the page shows keep their shape: a file that came back with other frames is refused.
    void reopen()
    {
        auto reader = openFrameReader(path_);
        const ImageShape& shape = reader->shape();
        if (shape.width != shape_.width || shape.height != shape_.height || shape.type != shape_.type)
            badInput(path_ + " now holds " + std::to_string(shape.width) + " x " + std::to_string(shape.height) + " " +
                     typeName(shape.type) + " frames, not " + std::to_string(shape_.width) + " x " +
                     std::to_string(shape_.height) + " " + typeName(shape_.type));
        if (shape.frames == 0) badInput(path_ + " holds no frame");
        frames_ = shape.frames;
        if (index_ >= shape.frames) index_ = 0;
        reader_ = std::move(reader);
    }

    std::string path_;
    uint16_t pattern_;
    std::unique_ptr<FrameReader> reader_;
    ImageShape shape_;  // as first opened
    // The frames the file holds now; the page reads them while the loop plays.
    std::atomic<uint32_t> frames_;
    Image first_;
    uint32_t index_ = 0;
};

}  // namespace

std::unique_ptr<FrameSource> makeSyntheticSource(uint32_t width, uint32_t height, uint32_t seed)
{
    return std::make_unique<SyntheticSource>(width, height, seed);
}

std::unique_ptr<FrameSource> makeFileSource(const std::string& path, uint16_t pattern)
{
    return std::make_unique<FileSource>(path, pattern);
}

Scene sceneFromName(const std::string& name)
{
    if (name == "chart") return Scene::Chart;
    if (name == "covered") return Scene::Covered;
    if (name == "white") return Scene::White;
    badArgument("scene \"" + name + "\": the camera looks at chart, covered or white");
}

std::string sceneName(Scene scene)
{
    switch (scene) {
    case Scene::Covered: return "covered";
    case Scene::White: return "white";
    case Scene::Chart: break;
    }
    return "chart";
}

}  // namespace kxhost
