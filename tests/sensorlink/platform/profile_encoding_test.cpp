// Profile files saved as UTF-16LE with a byte order mark read as the same
// text in UTF-8; every other file passes unchanged.
#include "platform/profile_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/profile_rules.h"

using kx::profile::profileText;

namespace {

using namespace std::string_literals;

// UTF-16LE bytes of the code units, after the byte order mark.
std::string utf16le(std::u16string units)
{
    // The mark is U+FEFF with its low byte first, which tells this byte order from the reverse
    // one, FE FF.
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : units) {
        // The low byte goes first: U+20AC becomes AC 20.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST(ProfileText, DecodesUtf16WithItsByteOrderMarkIntoUtf8)
{
    // U+1F52C is stored as the pair D83D DD2C and must come out as the four bytes F0 9F 94 AC,
    // while half a pair becomes U+FFFD, bytes EF BF BD. Literals holding a zero byte need the s
    // suffix, or the string would end there. The split literals keep the "b" from being read as
    // part of the hex escape before it.
    const struct {
        const char* what;
        std::string file;
        std::string text;
    } cases[] = {
        {"ASCII", utf16le(u"[SPD1]\r\nName=Det A\r\n"), "[SPD1]\r\nName=Det A\r\n"},
        {"two- and three-byte characters", utf16le(u"Name=D\u00e9tecteur \u20ac"),
         "Name=D\xC3\xA9tecteur \xE2\x82\xAC"},
        {"a surrogate pair is one character", utf16le(u"x=\U0001F52C"), "x=\xF0\x9F\x94\xAC"},
        {"a lone high surrogate",
         utf16le(u"a\xD83D"
                 u"b"),
         "a\xEF\xBF\xBD"
         "b"},
        {"a lone low surrogate", utf16le(u"a\xDC2C"), "a\xEF\xBF\xBD"},
        {"a zero unit stays a zero byte", utf16le(u"a"s + u'\0' + u"b"), "a\0b"s},
        {"a last odd byte is dropped", utf16le(u"ab") + "c", "ab"},
        {"only the mark", "\xFF\xFE", ""},
        {"8-bit text passes", "[SPD1]\nName=D\xE9tecteur\n", "[SPD1]\nName=D\xE9tecteur\n"},
        {"UTF-8 with its mark passes", "\xEF\xBB\xBF[A]\n", "\xEF\xBB\xBF[A]\n"},
        {"a mark in reverse order is not UTF-16LE", "\xFE\xFF\0a"s, "\xFE\xFF\0a"s},
        {"one byte", "\xFF", "\xFF"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(profileText(c.file), c.text) << c.what;
}

TEST(ProfileText, AUtf16FileReadsAsItsUtf8Twin)
{
    // Mixes CR LF, lone CR and LF, so the decoded text must keep its line ends for keyValue to
    // find both sections.
    const std::u16string file = u"\r\n[SPD1]\rName = \"First\"\r\n[spd2]\nname=Second\u00b2\r";
    const std::string text = profileText(utf16le(file));
    char value[64] = {};
    EXPECT_EQ(kx::profile::keyValue(text, "SPD1", "Name", "NONE", value, sizeof(value)), 5u);
    EXPECT_STREQ(value, "First");
    // The result counts UTF-8 bytes, not characters: six for "Second" and two for U+00B2.
    EXPECT_EQ(kx::profile::keyValue(text, "SPD2", "Name", "NONE", value, sizeof(value)), 8u);
    EXPECT_STREQ(value, "Second\xC2\xB2");
}

}  // namespace
