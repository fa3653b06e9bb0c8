// Names of result files: numbered results, extensions, and the check that
// no result lands on an input.
#pragma once

#include <string>
#include <vector>

namespace kxhost {

// path itself when there is one result; otherwise number (from 1, four
// digits) before the extension: out.tif -> out-0001.tif.
std::string numberedPath(const std::string& path, std::size_t number, std::size_t total);

// The extension in lower case, without the dot ("" when none).
std::string extensionOf(const std::string& path);

// HostError (bad argument) when an output names one of the inputs, by any
// spelling or link: a result must never overwrite the data it came from.
void refuseOverwritingInputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

}  // namespace kxhost
