// GetDeviceCount and GetDeviceID: the detectors named by the configuration
// file, read afresh at every call.
#include <cstdio>
#include <cstring>

#include "config/layer_lock.h"
#include "platform/platform.h"
#include "platform/sibling_path.h"
#include "sensorlink.h"

namespace {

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

// The configuration file: "sensorlink.ini" beside the layer.
bool configurationPath(char* path, std::size_t capacity)
{
    return kx::platform::siblingPath("sensorlink.ini", path, capacity);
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
    if (count == nullptr) return KXE_NO_DATA;
    const auto lock = kx::lockLayer();
    char file[kx::platform::kSiblingPathCapacity];
    uint32_t found = 0;
    if (configurationPath(file, sizeof(file))) {
        for (uint32_t device = 1; device != 0 && sectionHasLines(file, deviceSection(device), 32); ++device) ++found;
    }
    *count = found;
    return KXE_SUCCESS;
}

KX_API KxeErrorCode GetDeviceID(char* name, uint32_t* id, uint32_t* deviceClass, uint32_t device)
{
    if (name == nullptr) return KXE_NO_NAME_BUFFER;
    // Either answer may be written (6005 writes the identifier), so both must have somewhere to go.
    if (id == nullptr || deviceClass == nullptr) return KXE_NO_DATA;
    const auto lock = kx::lockLayer();
    char file[kx::platform::kSiblingPathCapacity];
    const SectionName section = deviceSection(device);
    char value[SPD_DEVICE_NAME_SIZE];
    if (!configurationPath(file, sizeof(file)) || !sectionHasLines(file, section, 3)) {
        *id = 0;
        return KXE_NO_SUCH_DEVICE;
    }
    kx::platform::readProfileString(file, section.text, "Name", kNoName, value, sizeof(value));
    if (std::strcmp(value, kNoName) == 0) {
        *id = 0;
        return KXE_NO_SUCH_DEVICE;
    }
    *id = device | SPD_DEVICE_ID_BASE;
    *deviceClass = SPD_DEVICE_CLASS;
    std::memcpy(name, value, std::strlen(value) + 1);
    return KXE_SUCCESS;
}

}  // extern "C"
