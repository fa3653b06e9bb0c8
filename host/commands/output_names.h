// Names of numbered result files.
#pragma once

#include <string>

namespace kxhost {

// path itself when there is one result; otherwise number (from 1, four
// digits) before the extension: out.tif -> out-0001.tif.
std::string numberedPath(const std::string& path, std::size_t number, std::size_t total);

// The extension in lower case, without the dot ("" when none).
std::string extensionOf(const std::string& path);

}  // namespace kxhost
