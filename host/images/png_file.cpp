// PNG results through libpng's simplified interface, which reports failures
// by return value rather than by longjmp.
#include <png.h>

#include "host_error.h"
#include "image_files.h"

namespace kxhost {

bool havePng() { return true; }

void writePng(const std::string& path, const Image& image)
{
    if (image.type != KXD_RGB24 && image.type != KXD_U8)
        badInput("PNG output takes rgb24 or u8 images, not " + typeName(image.type) + " (" + path + ")");
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    description.width = image.width;
    description.height = image.height;
    // The layers' colour pixels are blue, green, red: libpng swaps them itself.
    description.format = image.type == KXD_RGB24 ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
    // Quicker compression: the files are results to look at, not archives.
    description.flags = PNG_IMAGE_FLAG_FAST;
    if (png_image_write_to_file(&description, path.c_str(), 0, image.bytes.data(), 0, nullptr) == 0) {
        const std::string message = description.message;
        png_image_free(&description);
        badInput("cannot write " + path + ": " + message);
    }
}

}  // namespace kxhost
