// The private-profile (INI) rules of GetPrivateProfileSectionA and
// GetPrivateProfileStringA, applied to the text of a file. Platforms without
// those services read the file, decode it (profile_encoding.h) and hand its
// text here; the detector layer and the simulator both read their files
// through these rules.
//
// - A section starts at a line "[name]"; the name runs to the last ']' of
//   the line. Section and key names are trimmed and compared ignoring ASCII
//   letter case; only the first section of a name is read.
// - Lines end at LF, CR LF or a lone CR. Every line is trimmed of white
//   space; empty lines and comment lines (starting with ';') are not lines
//   of a section.
// - "key = value" is split at the first '='; both sides are trimmed. A line
//   without '=' is a key without a value: its section holds a line, but the
//   key reads as missing.
// - A value enclosed in a matching pair of double or single quotes is read
//   without them. Section lines are returned as written, quotes included.
#pragma once

#include <cstdint>
#include <string_view>

namespace kx::profile {

// The lines of the section as "key=value" (or "key") strings, each followed
// by a zero, then one more zero. Returns the characters written without that
// last zero. When the lines do not fit, the last string is cut, two zeros end
// the buffer and the result is size - 2. Nothing is written when size is 0.
uint32_t sectionLines(std::string_view text, std::string_view section, char* buffer, uint32_t size);

// The key's value, or defaultValue (null counts as "", trailing spaces
// dropped) when the section or key is missing or the key has no value; at
// most size - 1 characters and a zero are written. Returns the characters
// written without the zero. Nothing is written when size is 0.
uint32_t keyValue(std::string_view text, std::string_view section, std::string_view key, const char* defaultValue,
                  char* buffer, uint32_t size);

}  // namespace kx::profile
