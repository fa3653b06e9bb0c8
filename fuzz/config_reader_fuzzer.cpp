// The configuration file reader on arbitrary file contents: embedded zero
// bytes, very long lines, no newline at the end, duplicate sections. The
// text is read both from memory and through the platform's file reading,
// into buffers exactly as large as the call says.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/platform.h"
#include "platform/profile_rules.h"
#include "scratch_directory.h"

namespace {

constexpr uint32_t kSizes[] = {0, 1, 2, 3, 32, 255, 7, 4096};
constexpr const char* kNames[] = {"SPD1", "spd2", "SPD4", " SPD1 ", "", "Name", "name", "ReadOut1"};

const char* pickName(kxfuzz::FuzzInput& in) { return kNames[in.byte() % std::size(kNames)]; }

const std::string& scratchFile()
{
    static const std::string path = kxfuzz::scratchDirectory().file("config.ini");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    kxfuzz::FuzzInput in(data, size);
    const char* section = pickName(in);
    const char* key = pickName(in);
    const char* fallback = in.byte() % 2 ? "NONE" : nullptr;
    const uint32_t sectionSize = in.pick(kSizes) % 8192;
    const uint32_t stringSize = in.pick(kSizes) % 8192;
    const std::size_t used = size < 14 ? size : 14;  // the bytes above, at most
    const std::string text(reinterpret_cast<const char*>(data) + used, size - used);

    // Exactly sized heap buffers: a byte written past the size is a finding.
    std::vector<char> lines(sectionSize);
    std::vector<char> value(stringSize);
    kx::profile::sectionLines(text, section, lines.data(), sectionSize);
    kx::profile::keyValue(text, section, key, fallback, value.data(), stringSize);

    if (FILE* file = std::fopen(scratchFile().c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        kx::platform::readProfileSection(scratchFile().c_str(), section, lines.data(), sectionSize);
        kx::platform::readProfileString(scratchFile().c_str(), section, key, fallback, value.data(), stringSize);
    }
    return 0;
}
