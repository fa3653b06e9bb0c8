/*
 * Implements the loader with LoadLibrary and GetProcAddress, keeping a failed load as a null
 * handle plus an error text that carries the Windows error number.
 */
#include <windows.h>

#include "layer_loader.h"

namespace kxhost {

Layer::Layer(const std::string& path) : path_(path)
{
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (handle_ == nullptr) error_ = "cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
}

Layer::~Layer()
{
    // Layers are never unloaded: their state lives until the process ends.
}

void* Layer::symbol(const char* name) const
{
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string executableDirectory()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path that does not fit is cut and reported as length MAX_PATH, so that length counts as a
    // failure and the current directory stands in.
    if (length == 0 || length >= MAX_PATH) return ".";
    const std::string self(path, length);
    return self.substr(0, self.find_last_of("\\/"));
}

std::string layerFileName(const std::string& name) { return name + ".dll"; }

// Attributes exist for directories as well, so a directory of that name also counts as existing.
bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace kxhost
