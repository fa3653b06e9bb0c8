// PNG results through libpng's simplified interface, which reports failures
// by return value rather than by longjmp. kxhost writes PNG, never reads it.
#include <png.h>

#include "formats.h"
#include "host_error.h"

namespace kxhost {

namespace {

class PngWriter : public SeriesWriter {
public:
    PngWriter(const std::string& file, const std::string& name) : file_(file), name_(name) {}

    void append(const Image& image) override
    {
        if (written_) badInput("cannot add a second image to " + name_);
        png_image description{};
        description.version = PNG_IMAGE_VERSION;
        description.width = image.width;
        description.height = image.height;
        // The layers' colour pixels are blue, green, red: libpng swaps them itself.
        description.format = image.type == KXD_RGB24 ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
        // Quicker compression: the files are results to look at, not archives.
        description.flags = PNG_IMAGE_FLAG_FAST;
        if (png_image_write_to_file(&description, file_.c_str(), 0, image.bytes.data(), 0, nullptr) == 0) {
            const std::string message = description.message;
            png_image_free(&description);
            badInput("cannot write " + name_ + ": " + message);
        }
        written_ = true;
    }
    void commit() override
    {
        if (!written_) badInput("no image written to " + name_);
    }

private:
    std::string file_;
    std::string name_;
    bool written_ = false;
};

bool greyOrColourBytes(uint32_t type) { return type == KXD_U8 || type == KXD_RGB24; }

std::unique_ptr<SeriesWriter> openPngWriter(const std::string& file, const std::string& name, const SeriesDescription&)
{
    return std::make_unique<PngWriter>(file, name);
}

}  // namespace

const Format& pngFormat()
{
    static const Format format{"PNG", "png", nullptr, nullptr, nullptr, greyOrColourBytes, "u8 or rgb24",
                               false, openPngWriter};
    return format;
}

}  // namespace kxhost
