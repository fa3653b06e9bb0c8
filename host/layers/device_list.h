// The devices a layer reports through GetDeviceCount and GetDeviceID, the
// first two calls a host makes to any layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kx_common.h"

namespace kxhost {

struct DeviceEntry {
    uint32_t number = 0;  // from 1
    int32_t result = 0;   // GetDeviceID's answer for this number
    std::string name;
    uint32_t id = 0;
    uint32_t deviceClass = 0;
};

using GetDeviceCountFn = KxeErrorCode (*)(uint32_t*);
using GetDeviceIdFn = KxeErrorCode (*)(char*, uint32_t*, uint32_t*, uint32_t);

// Every device of one layer; LayerError when GetDeviceCount fails. A device
// whose GetDeviceID fails is listed with its result.
std::vector<DeviceEntry> listDevices(GetDeviceCountFn getCount, GetDeviceIdFn getId);

}  // namespace kxhost
