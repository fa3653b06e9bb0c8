#include "host_error.h"

#include "kx_common.h"

namespace kxhost {

std::string describeLayerResult(const std::string& call, int32_t code)
{
    const KxeErrorText text = KxeDescribeError(code);
    return call + " returned " + std::to_string(code) + " (" + text.name + ": " + text.meaning + ")";
}

LayerError::LayerError(const std::string& call, int32_t code)
    : HostError(kExitLayerCode, describeLayerResult(call, code)), code_(code)
{}

LayerError::LayerError(int32_t code, const std::string& message) : HostError(kExitLayerCode, message), code_(code) {}

void checkLayerResult(const std::string& call, int32_t code)
{
    if (code != KXE_SUCCESS) throw LayerError(call, code);
}

}  // namespace kxhost
