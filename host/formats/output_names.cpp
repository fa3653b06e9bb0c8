/*
 * Derives result names from a path's text and compares results with inputs on disk. Numbering and
 * extension lookup split the path at the same position, found by extensionStart. The overwrite
 * check sees only files existing when it runs, so it must come before results are written.
 */
#include "output_names.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "host_error.h"

namespace kxhost {

namespace {

std::size_t extensionStart(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of("/\\");
    // A dot before the last separator belongs to a directory: run.1/out has no extension, and
    // path.size() makes numberedPath append the number at the end.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path.size();
    return dot;
}

}  // namespace

std::string numberedPath(const std::string& path, std::size_t number, std::size_t total)
{
    if (total <= 1) return path;
    const std::size_t dot = extensionStart(path);
    char suffix[32];
    // Four digits are a minimum: 7 gives -0007, 12345 gives -12345.
    std::snprintf(suffix, sizeof(suffix), "-%04zu", number);
    return path.substr(0, dot) + suffix + path.substr(dot);
}

std::string extensionOf(const std::string& path)
{
    const std::size_t dot = extensionStart(path);
    std::string extension = dot < path.size() ? path.substr(dot + 1) : std::string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

void refuseOverwritingInputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs)
{
    for (const std::string& output : outputs) {
        std::error_code error;
        if (!std::filesystem::exists(output, error)) continue;
        for (std::string input : inputs) {
            // An HDF5 input named with its dataset (file.h5:/entry/data) is the file before the colon.
            const std::size_t colon = input.rfind(":/");
            // The full name is tried first, so an existing path containing ":/" stays uncut.
            if (colon != std::string::npos && colon > 0 && !std::filesystem::exists(input, error))
                input.resize(colon);
            if (!input.empty() && std::filesystem::equivalent(output, input, error))
                badArgument("the result " + output + " would overwrite the input " + input +
                            "; name another output file");
        }
    }
}

}  // namespace kxhost
