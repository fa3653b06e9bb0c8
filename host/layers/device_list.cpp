#include "device_list.h"

#include <array>

#include "host_error.h"

namespace kxhost {

std::vector<DeviceEntry> listDevices(GetDeviceCountFn getCount, GetDeviceIdFn getId)
{
    uint32_t count = 0;
    checkLayerResult("GetDeviceCount", getCount(&count));
    std::vector<DeviceEntry> devices;
    for (uint32_t n = 1; n <= count; ++n) {
        // 255 bytes is what the detector layer may write; one more keeps a zero at the end.
        std::array<char, 256> name{};
        DeviceEntry entry;
        entry.number = n;
        entry.result = getId(name.data(), &entry.id, &entry.deviceClass, n);
        name.back() = '\0';
        if (entry.result == KXE_SUCCESS) entry.name = name.data();
        devices.push_back(entry);
    }
    return devices;
}

}  // namespace kxhost
