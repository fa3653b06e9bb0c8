// POSIX services: the module's own path from dladdr, made absolute at load;
// the private-profile rules over the file's text; dlopen and dlsym.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/profile_encoding.h"
#include "platform/profile_rules.h"
#include "platform/sibling_path.h"

namespace kx::platform {

const char kDirectorySeparator = '/';
const char* const kInstrumentLibraryFileName = "libARC_Instrument.so";

namespace {

// The whole file as the profile rules read it, or empty when it cannot be
// read: a missing configuration reads as one without sections, as on Windows.
// Only a regular file is read: a FIFO in its place would block the host's
// call for ever, a device such as /dev/zero never ends, and a directory
// has no text (O_NONBLOCK keeps the open of a FIFO from waiting for a writer).
std::string fileText(const char* file)
{
    std::string text;
    const int descriptor = open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return text;
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        try {
            char chunk[4096];
            for (;;) {
                const ssize_t got = read(descriptor, chunk, sizeof(chunk));
                if (got > 0) {
                    text.append(chunk, static_cast<std::size_t>(got));
                } else if (got < 0 && errno == EINTR) {
                    continue;
                } else {
                    // A read that fails part way is no file: half a configuration would name the wrong devices.
                    text = got < 0 ? std::string() : profile::profileText(std::move(text));
                    break;
                }
            }
        } catch (const std::bad_alloc&) {
            text.clear();
        }
    }
    close(descriptor);
    return text;
}

// The loader reports this module's path as it was opened: relative when a
// host loads "relA/libsensorlink.so" or finds it through a relative
// LD_LIBRARY_PATH entry. Only the current directory of the moment of
// loading makes it right, so it is resolved then, once, and kept.
char ownPath[kModulePathCapacity] = {};

bool absoluteOwnPath(char* path, std::size_t capacity) noexcept
{
    Dl_info info{};
    // Any address inside this module names its file.
    if (dladdr(reinterpret_cast<void*>(&absoluteOwnPath), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] == '\0')
        return false;
    std::size_t prefix = 0;
    if (info.dli_fname[0] != '/') {
        if (getcwd(path, capacity) == nullptr) return false;
        prefix = std::strlen(path);
        if (path[prefix - 1] != '/') {
            if (prefix + 1 >= capacity) return false;
            path[prefix++] = '/';
        }
    }
    const std::size_t length = std::strlen(info.dli_fname);
    if (prefix + length + 1 > capacity) return false;
    std::memcpy(path + prefix, info.dli_fname, length + 1);
    return true;
}

// The start-up hook: runs when the process loads the module, before any of
// its functions can be called. Nothing but the path is taken here.
__attribute__((constructor)) void rememberOwnPath() noexcept
{
    if (!absoluteOwnPath(ownPath, sizeof(ownPath))) ownPath[0] = '\0';
}

}  // namespace

bool ownModulePath(char* path, std::size_t capacity)
{
    if (capacity == 0) return false;
    path[0] = '\0';
    const std::size_t length = std::strlen(ownPath);
    if (length == 0 || length + 1 > capacity) return false;
    std::memcpy(path, ownPath, length + 1);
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

LibraryHandle loadLibraryBesideModule(const char* fileName)
{
    char path[kSiblingPathCapacity];
    if (siblingPath(fileName, path, sizeof(path)))
        if (LibraryHandle library = dlopen(path, RTLD_NOW | RTLD_LOCAL)) return library;
    // dlopen treats a name with a slash as a path, relative to the current
    // directory: only a bare name goes through the search.
    if (std::strchr(fileName, '/') != nullptr) return nullptr;
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* resolveName(LibraryHandle library, const char* name)
{
    return library != nullptr ? dlsym(library, name) : nullptr;
}

}  // namespace kx::platform
