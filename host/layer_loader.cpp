/*
 * Opens a shared library, keeps either its handle or the loader's error text, and looks up symbols
 * in it by name; also works out the default layer directory and a layer's file name.
 */
#include "layer_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace kxhost {

Layer::Layer(const std::string& path)
{
    // RTLD_NOW makes unresolved functions fail here, not at a first call later.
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

std::string defaultLayerDirectory()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the length bounds the string.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return "lib";
    std::string self(path, static_cast<std::size_t>(length));
    // Two cuts: /opt/kx/bin/kxhost gives /opt/kx/bin, then /opt/kx/lib.
    std::string bin = self.substr(0, self.find_last_of('/'));
    return bin.substr(0, bin.find_last_of('/')) + "/lib";
}

std::string layerFileName(const std::string& name) { return "lib" + name + ".so"; }

}  // namespace kxhost
