/*
 * Implements the loader with dlopen and dlsym, and finds the program's own directory through
 * /proc/self/exe. A failed load leaves a null handle and a message in error_ instead of throwing.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "layer_loader.h"

namespace kxhost {

Layer::Layer(const std::string& path) : path_(path)
{
    // RTLD_NOW makes an unresolved function fail the load here rather than at a later call;
    // RTLD_LOCAL keeps the layer's symbols from resolving those of libraries loaded after it.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* message = dlerror();
        error_ = message != nullptr ? message : "cannot load " + path;
    }
}

Layer::~Layer()
{
    // Layers are never unloaded: their state lives until the process ends.
}

void* Layer::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

std::string executableDirectory()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return ".";
    const std::string self(path, static_cast<std::size_t>(length));
    return self.substr(0, self.find_last_of('/'));
}

std::string layerFileName(const std::string& name) { return "lib" + name + ".so"; }

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace kxhost
