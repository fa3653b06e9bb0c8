// GetDeviceCount and GetDeviceID: the detectors named by the configuration
// file, read afresh at every call.
#include <cstdio>
#include <cstring>

#include "config/sibling_path.h"
#include "platform/platform.h"
#include "sensorlink.h"

namespace {

constexpr uint32_t kDeviceIdBase = 0x7000000;
constexpr uint32_t kDeviceClass = 7;
constexpr uint32_t kNameBufferSize = 255;  // the host's name buffer: 254 characters and a zero
constexpr char kNoName[] = "NONE";

struct SectionName {
    char text[16];  // "SPD" and up to 10 digits
};

SectionName deviceSection(uint32_t device)
{
    SectionName section{};
    std::snprintf(section.text, sizeof(section.text), "SPD%u", static_cast<unsigned>(device));
    return section;
}

// Whether the section holds a line, asked with a buffer of the given size.
bool sectionHasLines(const char* file, const SectionName& section, uint32_t bufferSize)
{
    char lines[32];
    return kx::platform::readProfileSection(file, section.text, lines, bufferSize) != 0;
}

}  // namespace

extern "C" {

KX_API KxeErrorCode GetDeviceCount(uint32_t* count)
{
    char file[kx::kSiblingPathCapacity];
    uint32_t found = 0;
    if (kx::configurationPath(file, sizeof(file))) {
        for (uint32_t device = 1; device != 0 && sectionHasLines(file, deviceSection(device), 32); ++device) ++found;
    }
    *count = found;
    return KXE_SUCCESS;
}

KX_API KxeErrorCode GetDeviceID(char* name, uint32_t* id, uint32_t* deviceClass, uint32_t device)
{
    if (name == nullptr) return KXE_NO_NAME_BUFFER;
    char file[kx::kSiblingPathCapacity];
    const SectionName section = deviceSection(device);
    char value[kNameBufferSize];
    if (!kx::configurationPath(file, sizeof(file)) || !sectionHasLines(file, section, 3)) {
        *id = 0;
        return KXE_NO_SUCH_DEVICE;
    }
    kx::platform::readProfileString(file, section.text, "Name", kNoName, value, sizeof(value));
    if (std::strcmp(value, kNoName) == 0) {
        *id = 0;
        return KXE_NO_SUCH_DEVICE;
    }
    *id = device | kDeviceIdBase;
    *deviceClass = kDeviceClass;
    std::memcpy(name, value, std::strlen(value) + 1);
    return KXE_SUCCESS;
}

}  // extern "C"
