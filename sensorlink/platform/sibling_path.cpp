#include "platform/sibling_path.h"

#include <cstring>

namespace kx::platform {

bool siblingPath(const char* fileName, char* path, std::size_t capacity)
{
    if (capacity == 0) return false;
    path[0] = '\0';
    char own[kModulePathCapacity];
    if (!ownModulePath(own, sizeof(own))) return false;
    // A directory that was cut from a longer path would be another directory:
    // an unknown or too long path gives no sibling at all.
    std::size_t directoryLength = std::strlen(own);
    if (const char* separator = std::strrchr(own, kDirectorySeparator))
        directoryLength = static_cast<std::size_t>(separator - own);
    const std::size_t nameLength = std::strlen(fileName);
    if (directoryLength + 1 + nameLength + 1 > capacity) return false;
    std::memcpy(path, own, directoryLength);
    path[directoryLength] = kDirectorySeparator;
    std::memcpy(path + directoryLength + 1, fileName, nameLength + 1);
    return true;
}

}  // namespace kx::platform
