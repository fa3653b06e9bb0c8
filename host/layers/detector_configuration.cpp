#include "detector_configuration.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/profile_encoding.h"
#include "platform/profile_rules.h"

namespace kxhost {

std::string detectorConfigurationPath(const std::string& layerDirectory) { return layerDirectory + "/sensorlink.ini"; }

std::string configurationProblem(const std::string& layerDirectory, uint32_t number)
{
    const std::string path = detectorConfigurationPath(layerDirectory);
    // As the layer, only a regular file is read: a FIFO would block the open.
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(path, statusError);
    if (std::filesystem::is_directory(status)) return path + " is a directory, not a file";
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return path + " is not a regular file";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        const int cause = errno;
        if (cause == ENOENT) return path + " is missing";
        return path + " cannot be read (" + std::strerror(cause) + ")";
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    // In the layer's encodings: a UTF-16 file is read as its text.
    const std::string text = kx::profile::profileText(contents.str());
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return path + " is empty";

    const std::string section = "SPD" + std::to_string(number);
    // Three bytes are enough to tell whether the section holds a line, as the layer asks.
    std::array<char, 3> lines{};
    if (kx::profile::sectionLines(text, section, lines.data(), lines.size()) == 0)
        return path + " has no [" + section + "] section with a line in it";
    std::array<char, 255> name{};
    kx::profile::keyValue(text, section, "Name", "NONE", name.data(), name.size());
    if (std::strcmp(name.data(), "NONE") == 0)
        return path + ": [" + section + "] has no Name= (or Name=NONE, which hides it)";
    return {};
}

std::string unconfiguredReason(const std::string& layerDirectory, uint32_t number)
{
    const std::string problem = configurationProblem(layerDirectory, number);
    if (!problem.empty()) return problem;
    return detectorConfigurationPath(layerDirectory) + " configures device " + std::to_string(number) +
           ", yet the detector layer does not offer it";
}

}  // namespace kxhost
