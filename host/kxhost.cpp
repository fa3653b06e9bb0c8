// kxhost: a host for the two layers. `kxhost devices` lists what each layer
// reports through GetDeviceCount and GetDeviceID.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kx_common.h"
#include "layer_loader.h"

namespace {

using GetDeviceCountFn = KxeErrorCode (*)(uint32_t*);
using GetDeviceIdFn = KxeErrorCode (*)(char*, uint32_t*, uint32_t*, uint32_t);

void reportError(const char* call, int32_t code)
{
    const KxeErrorText text = KxeDescribeError(code);
    std::fprintf(stderr, "kxhost: %s returned %d (%s): %s\n", call, code, text.name, text.meaning);
}

// Lists one layer's devices; false when the layer cannot be used at all.
bool listDevices(const std::string& directory, const std::string& name)
{
    const std::string path = directory + "/" + kxhost::layerFileName(name);
    kxhost::Layer layer(path);
    if (!layer.loaded()) {
        std::fprintf(stderr, "kxhost: cannot load %s: %s\n", path.c_str(), layer.error().c_str());
        return false;
    }
    auto getCount = layer.entry<GetDeviceCountFn>("GetDeviceCount");
    auto getId = layer.entry<GetDeviceIdFn>("GetDeviceID");
    if (getCount == nullptr || getId == nullptr) {
        std::fprintf(stderr, "kxhost: %s lacks GetDeviceCount or GetDeviceID\n", path.c_str());
        return false;
    }
    uint32_t count = 0;
    if (const KxeErrorCode rc = getCount(&count); rc != KXE_SUCCESS) {
        reportError("GetDeviceCount", rc);
        return false;
    }
    std::printf("%s: %u device(s)\n", name.c_str(), count);
    for (uint32_t n = 1; n <= count; ++n) {
        char deviceName[256] = {};
        uint32_t id = 0;
        uint32_t deviceClass = 0;
        const KxeErrorCode rc = getId(deviceName, &id, &deviceClass, n);
        if (rc != KXE_SUCCESS) {
            reportError("GetDeviceID", rc);
            continue;
        }
        std::printf("  %u: \"%s\" id 0x%X class %u\n", n, deviceName, id, deviceClass);
    }
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: kxhost devices [--layers DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "devices") != 0) return usage();
    std::string directory = kxhost::defaultLayerDirectory();
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--layers") == 0 && i + 1 < argc)
            directory = argv[++i];
        else
            return usage();
    }
    bool ok = listDevices(directory, "framecalc");
    ok = listDevices(directory, "sensorlink") && ok;
    return ok ? 0 : 1;
}
