// POSIX services: dladdr for the layer's own path, the private-profile rules
// over the file's text, dlopen and dlsym.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/profile_rules.h"

namespace kx::platform {

const char kDirectorySeparator = '/';
const char* const kInstrumentLibraryFileName = "libARC_Instrument.so";

namespace {

// The whole file, or empty when it cannot be read: a missing configuration
// reads as one without sections, as on Windows.
std::string fileText(const char* file)
{
    std::string text;
    std::FILE* stream = std::fopen(file, "rb");
    if (stream == nullptr) return text;
    try {
        char chunk[4096];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof(chunk), stream)) > 0) text.append(chunk, got);
    } catch (const std::bad_alloc&) {
        text.clear();
    }
    std::fclose(stream);
    return text;
}

}  // namespace

bool ownModulePath(char* path, std::size_t capacity)
{
    if (capacity == 0) return false;
    path[0] = '\0';
    Dl_info info{};
    // Any address inside this library names its file.
    if (dladdr(reinterpret_cast<void*>(&ownModulePath), &info) == 0 || info.dli_fname == nullptr) return false;
    const std::size_t length = std::strlen(info.dli_fname);
    if (length + 1 > capacity) return false;
    std::memcpy(path, info.dli_fname, length + 1);
    return true;
}

uint32_t readProfileSection(const char* file, const char* section, char* buffer, uint32_t size)
{
    try {
        return profile::sectionLines(fileText(file), section, buffer, size);
    } catch (const std::bad_alloc&) {
        return profile::sectionLines({}, section, buffer, size);
    }
}

uint32_t readProfileString(const char* file, const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size)
{
    try {
        return profile::keyValue(fileText(file), section, key, defaultValue, buffer, size);
    } catch (const std::bad_alloc&) {
        return profile::keyValue({}, section, key, defaultValue, buffer, size);
    }
}

LibraryHandle loadLibraryAtPath(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

LibraryHandle loadLibraryFromDefaultSearch(const char* fileName)
{
    // dlopen treats a name with a slash as a path, relative to the current
    // directory: only a bare name goes through the search.
    if (std::strchr(fileName, '/') != nullptr) return nullptr;
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* resolveName(LibraryHandle library, const char* name) { return library != nullptr ? dlsym(library, name) : nullptr; }

}  // namespace kx::platform
