/*
 * Turns the bytes of a profile file into text for the profile rules. Only a file that starts with
 * FF FE is converted: its 16-bit units are read in order, surrogate pairs are joined into one code
 * point, and each code point is written out as one to four UTF-8 bytes. Other bytes are handed
 * back untouched.
 */
#include "platform/profile_encoding.h"

#include <cstddef>
#include <cstdint>

namespace kx::profile {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool isHighSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string profileText(std::string fileBytes)
{
    if (fileBytes.size() < 2 || fileBytes[0] != '\xFF' || fileBytes[1] != '\xFE') return fileBytes;
    const std::size_t units = (fileBytes.size() - 2) / 2;
    const auto unitAt = [&](std::size_t i) -> char32_t {
        // The cast to uint8_t comes first because a negative char would be sign-extended and its
        // high bits would spoil the combined unit.
        const auto low = static_cast<uint8_t>(fileBytes[2 + 2 * i]);
        const auto high = static_cast<uint8_t>(fileBytes[3 + 2 * i]);
        return static_cast<char32_t>(low | (high << 8));
    };
    std::string text;
    text.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t unit = unitAt(i);
        if (isHighSurrogate(unit) && i + 1 < units && isLowSurrogate(unitAt(i + 1))) {
            // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
            // The low half is already used; without this step it would be read again as a lone
            // surrogate.
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(text, kReplacementCharacter);
        } else {
            appendUtf8(text, unit);
        }
    }
    return text;
}

}  // namespace kx::profile
