/*
 * Turns a layer's return code into a LayerError whose message pairs the code with its name and
 * meaning, and writes out control characters in text meant for the user.
 */
#include "host_error.h"

#include "kx_common.h"

namespace kxhost {

std::string describeLayerResult(const std::string& call, int32_t code)
{
    const KxeErrorText text = KxeDescribeError(code);
    return call + " returned " + std::to_string(code) + " (" + text.name + ": " + text.meaning + ")";
}

LayerError::LayerError(const std::string& call, int32_t code)
    : HostError(kExitLayerCode, describeLayerResult(call, code)), code_(code)
{}

// The message stands alone here: the code is kept for code() but not added to the text.
LayerError::LayerError(int32_t code, const std::string& message) : HostError(kExitLayerCode, message), code_(code) {}

std::string printable(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would compare below 0x20; as unsigned, UTF-8
        // text passes unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            static const char kHex[] = "0123456789abcdef";
            // High half first: 0x1b splits into 1 and 11 and prints as \x1b.
            shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return shown;
}

void checkLayerResult(const std::string& call, int32_t code)
{
    if (code != KXE_SUCCESS) throw LayerError(call, code);
}

}  // namespace kxhost
