// The private-profile rules: what a section's lines and a key's value read
// as, and how both fill buffers of a given size.
#include "platform/profile_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

using kx::profile::keyValue;
using kx::profile::sectionLines;

namespace {

// Fills the buffers beforehand, so a byte the function did not write can be told from a zero it
// did.
constexpr char kFilled = '#';

// One call of sectionLines and its outcome. The expected bytes are a std::string because zeros
// separate the lines, and a plain C string would stop at the first.
struct SectionCase {
    const char* what;
    std::string text;
    const char* section;
    // The size told to sectionLines; the real buffer is four bytes longer.
    uint32_t size;
    std::string expectedBytes;  // the bytes written, zeros included
    uint32_t expectedResult;
};

// Lets GoogleTest name a failing case by its description instead of dumping the struct's bytes.
void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.what; }

class SectionLines : public ::testing::TestWithParam<SectionCase> {};

TEST_P(SectionLines, FillsTheBufferAsTheProfileServiceDoes)
{
    const SectionCase& c = GetParam();
    // The four extra bytes lie beyond the size passed on, so an overrun changes them instead of
    // foreign memory. They also give a case of size 0 something to check.
    std::string buffer(c.size + 4, kFilled);
    const uint32_t result = sectionLines(c.text, c.section, buffer.data(), c.size);
    EXPECT_EQ(result, c.expectedResult) << c.what;
    // Compares just the expected length; bytes between its end and the given size are left
    // unchecked.
    EXPECT_EQ(buffer.substr(0, c.expectedBytes.size()), c.expectedBytes) << c.what;
    EXPECT_EQ(buffer.substr(c.size), std::string(4, kFilled)) << c.what << ": wrote past the buffer";
}

using namespace std::string_literals;

// Each line ends in a zero and one more closes the list; the result leaves out that last one, so
// "flag" and "k=v" give 5 + 4 = 9. When the room is too small, the text is cut to leave two zeros
// and the result is size - 2: "ab=1" needs 6 bytes, and with 5 it becomes "ab=" and the result 3.
INSTANTIATE_TEST_SUITE_P(
    Rules, SectionLines,
    ::testing::Values(
        SectionCase{"one line", "[SPD1]\nName=Det A\n", "SPD1", 32, "Name=Det A\0\0"s, 11},
        SectionCase{"white space around names and values is trimmed", "  [ SPD1 ]  \r\n  Name  =  Det A  \r\n", "SPD1",
                    32, "Name=Det A\0\0"s, 11},
        SectionCase{"section names ignore letter case", "[spd1]\nName=x\n", "SPD1", 32, "Name=x\0\0"s, 7},
        SectionCase{"comments and empty lines are no lines", "[SPD1]\n; Name=x\n\n   \n[SPD2]\nName=y\n", "SPD1", 32,
                    "\0"s, 0},
        SectionCase{"a line without '=' is a line", "[S]\nflag\nk=v\n", "S", 32, "flag\0k=v\0\0"s, 9},
        SectionCase{"quotes stay in section lines", "[S]\nk=\"v\"\n", "S", 32, "k=\"v\"\0\0"s, 6},
        SectionCase{"the section ends at the next header", "[A]\na=1\n[B]\nb=2\n[A]\nc=3\n", "A", 32, "a=1\0\0"s, 4},
        SectionCase{"a missing section", "[A]\na=1\n", "B", 32, "\0"s, 0},
        SectionCase{"a missing file reads as empty text", "", "A", 32, "\0"s, 0},
        SectionCase{"a '[' line without ']' is an ordinary line", "[A]\n[b\n", "A", 32, "[b\0\0"s, 3},
        SectionCase{"a byte order mark is skipped", "\xEF\xBB\xBF[A]\na=1\n", "A", 32, "a=1\0\0"s, 4},
        SectionCase{"a lone CR ends a line", "[A]\ra=1\rb=2\r[B]\rc=3\r", "A", 32, "a=1\0b=2\0\0"s, 8},
        SectionCase{"CR LF is one line end, CR CR two", "[A]\r\na=1\r\rb=2\n\n[B]\r\nc=3", "A", 32, "a=1\0b=2\0\0"s, 8},
        SectionCase{"exactly enough room", "[A]\nab=1\n", "A", 6, "ab=1\0\0"s, 5},
        SectionCase{"one byte short: cut, two zeros, size - 2", "[A]\nab=1\n", "A", 5, "ab=\0\0"s, 3},
        SectionCase{"cut inside a later line", "[A]\na=1\nbb=2\n", "A", 8, "a=1\0bb\0\0"s, 6},
        SectionCase{"three bytes hold one character", "[A]\nName=x\n", "A", 3, "N\0\0"s, 1},
        SectionCase{"two bytes hold nothing", "[A]\nName=x\n", "A", 2, "\0\0"s, 0},
        SectionCase{"one byte", "[A]\nName=x\n", "A", 1, "\0"s, 0},
        SectionCase{"no buffer at all", "[A]\nName=x\n", "A", 0, ""s, 0}));

// There is no separate result field as in SectionCase, because the result must equal the length of
// the expected text.
struct ValueCase {
    const char* what;
    std::string text;
    const char* key;
    // May be null, which must read as an empty default.
    const char* defaultValue;
    uint32_t size;
    std::string expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.what; }

class KeyValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(KeyValue, ReadsTheValueOrTheDefault)
{
    const ValueCase& c = GetParam();
    std::string buffer(c.size + 4, kFilled);
    // The section asked for is the same in all cases, so a case for a missing section or another
    // letter case changes the text instead.
    const uint32_t result = keyValue(c.text, "SPD1", c.key, c.defaultValue, buffer.data(), c.size);
    EXPECT_EQ(result, c.expected.size()) << c.what;
    EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected) << c.what;
    // The zero must follow the value directly. This needs a size of at least 1, so size 0 cannot
    // be a case of this table and has its own test below.
    EXPECT_EQ(buffer[c.expected.size()], '\0') << c.what;
    EXPECT_EQ(buffer.substr(c.size), std::string(4, kFilled)) << c.what << ": wrote past the buffer";
}

// A pair of quotes goes after the outer white space is trimmed, so spaces inside it survive. A
// lone quote cannot be both ends of a pair and stays. The first line with the key decides, even
// without '=': the later "Name=late" is not used. With size 4, "abcdef" becomes "abc" and a zero,
// and the result is 3.
INSTANTIATE_TEST_SUITE_P(
    Rules, KeyValue,
    ::testing::Values(
        ValueCase{"plain value", "[SPD1]\nName=Det A\n", "Name", "NONE", 255, "Det A"},
        ValueCase{"a value ends at a lone CR", "[SPD1]\rName=Det A\rOther=1\r", "Name", "NONE", 255, "Det A"},
        ValueCase{"key names ignore case and white space", "[sPd1]\n  nAmE \t=\t Det A \n", " Name ", "NONE", 255,
                  "Det A"},
        ValueCase{"double quotes are stripped", "[SPD1]\nName=\" Det A \"\n", "Name", "NONE", 255, " Det A "},
        ValueCase{"single quotes are stripped", "[SPD1]\nName='Det'\n", "Name", "NONE", 255, "Det"},
        ValueCase{"unmatched quotes stay", "[SPD1]\nName=\"Det'\n", "Name", "NONE", 255, "\"Det'"},
        ValueCase{"a lone quote stays", "[SPD1]\nName=\"\n", "Name", "NONE", 255, "\""},
        ValueCase{"an empty value is a value", "[SPD1]\nName=\n", "Name", "NONE", 255, ""},
        ValueCase{"a missing key gives the default", "[SPD1]\nOther=1\n", "Name", "NONE", 255, "NONE"},
        ValueCase{"a key without '=' gives the default", "[SPD1]\nName\nName=late\n", "Name", "NONE", 255, "NONE"},
        ValueCase{"the first of two keys counts", "[SPD1]\nName=a\nName=b\n", "Name", "NONE", 255, "a"},
        ValueCase{"a missing section gives the default", "[SPD2]\nName=a\n", "Name", "NONE", 255, "NONE"},
        ValueCase{"a commented key is no key", "[SPD1]\n;Name=a\n", "Name", "NONE", 255, "NONE"},
        ValueCase{"trailing spaces of the default are dropped", "", "Name", "NONE  ", 255, "NONE"},
        ValueCase{"a null default reads as empty", "", "Name", nullptr, 255, ""},
        ValueCase{"values are cut to size - 1", "[SPD1]\nName=abcdef\n", "Name", "NONE", 4, "abc"},
        ValueCase{"a one-byte buffer gets the zero only", "[SPD1]\nName=abcdef\n", "Name", "NONE", 1, ""}));

// Not even the ending zero may be written here, and the result is 0 although the key has a value.
TEST(KeyValue, WritesNothingIntoABufferOfSizeZero)
{
    char buffer[2] = {kFilled, kFilled};
    EXPECT_EQ(keyValue("[SPD1]\nName=a\n", "SPD1", "Name", "NONE", buffer, 0), 0u);
    EXPECT_EQ(buffer[0], kFilled);
}

}  // namespace
