// Win32 services: the module handle kept at process attach names the
// layer's own file, the system's private-profile functions read the INI
// files, LoadLibraryExA and GetProcAddress load and bind libraries.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace kx::platform {

const char kDirectorySeparator = '\\';
const char* const kInstrumentLibraryFileName = "ARC_Instrument.dll";

namespace {

// The DLL this code is linked into (the layer or the instrument simulator);
// null in a program, where GetModuleFileNameA then names the program.
HMODULE gOwnModule = nullptr;

// A missing or broken library must fail quietly, without a system dialog.
HMODULE loadWithoutDialogs(const char* file, DWORD flags)
{
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryExA(file, nullptr, flags);
    SetErrorMode(previous);
    return library;
}

}  // namespace

bool ownModulePath(char* path, std::size_t capacity)
{
    if (capacity == 0) return false;
    path[0] = '\0';
    const DWORD size = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
    const DWORD length = GetModuleFileNameA(gOwnModule, path, size);
    // A length equal to the buffer size means the path was cut.
    if (length == 0 || length >= size) {
        path[0] = '\0';
        return false;
    }
    return true;
}

uint32_t readProfileSection(const char* file, const char* section, char* buffer, uint32_t size)
{
    return GetPrivateProfileSectionA(section, buffer, size, file);
}

uint32_t readProfileString(const char* file, const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size)
{
    return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, file);
}

LibraryHandle loadLibraryAtPath(const char* path)
{
    // The library's own dependencies come from its directory and the
    // system's, never from the current directory.
    return loadWithoutDialogs(path, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

LibraryHandle loadLibraryFromDefaultSearch(const char* fileName)
{
    // The default directories: the program's, System32 and those a host
    // added; not the current directory and not PATH. A name with a path in
    // it would be resolved against the current directory: refused.
    if (std::strpbrk(fileName, "\\/") != nullptr) return nullptr;
    return loadWithoutDialogs(fileName, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

void* resolveName(LibraryHandle library, const char* name)
{
    if (library == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace kx::platform

// Process attach keeps the module handle, to find the files beside the DLL
// later; nothing else happens here (the loader lock is held), and nothing at
// any other notification.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) kx::platform::gOwnModule = module;
    return TRUE;
}
