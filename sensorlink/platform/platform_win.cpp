// Win32 services: the module handle kept at process attach names the
// module's own file, the system's private-profile functions read the INI
// files, LoadLibraryExA (in the order of library_search.h) and
// GetProcAddress load and bind libraries. Functions that Vista or Windows 7
// without its loader update lack are looked up at run time: importing them
// would keep the DLL from loading at all there.
#include <windows.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/library_search.h"
#include "platform/platform.h"

namespace kx::platform {

const char kDirectorySeparator = '\\';
const char* const kInstrumentLibraryFileName = "ARC_Instrument.dll";

namespace {

// The DLL this code is linked into (the layer or the instrument simulator);
// null in a program, where GetModuleFileNameA then names the program.
HMODULE gOwnModule = nullptr;

template <class Function>
Function kernel32Function(const char* name)
{
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    return kernel32 != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel32, name)))
                               : nullptr;
}

// KB2533623 brought AddDllDirectory and the LOAD_LIBRARY_SEARCH_* flags
// together: where one is missing, so are the others.
bool systemHasSearchFlags() { return kernel32Function<FARPROC>("AddDllDirectory") != nullptr; }

// A missing or broken library must fail quietly, without a system dialog.
// The two bits are added to the calling thread's mode, which the host may
// have set, and only for the loads. Vista has no thread error mode: there
// the process's mode gets the bits added and then back as it was.
class QuietLoads {
public:
    QuietLoads()
    {
        if (getThreadMode_ != nullptr && setThreadMode_ != nullptr) {
            previous_ = getThreadMode_();
            setThreadMode_(previous_ | kQuiet, nullptr);
        } else {
            previous_ = SetErrorMode(kQuiet);
            SetErrorMode(previous_ | kQuiet);
        }
    }
    ~QuietLoads()
    {
        if (getThreadMode_ != nullptr && setThreadMode_ != nullptr)
            setThreadMode_(previous_, nullptr);
        else
            SetErrorMode(previous_);
    }
    QuietLoads(const QuietLoads&) = delete;
    QuietLoads& operator=(const QuietLoads&) = delete;

private:
    static constexpr DWORD kQuiet = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    using GetThreadErrorModeFunction = DWORD(WINAPI*)();
    using SetThreadErrorModeFunction = BOOL(WINAPI*)(DWORD, LPDWORD);
    GetThreadErrorModeFunction getThreadMode_ = kernel32Function<GetThreadErrorModeFunction>("GetThreadErrorMode");
    SetThreadErrorModeFunction setThreadMode_ = kernel32Function<SetThreadErrorModeFunction>("SetThreadErrorMode");
    DWORD previous_ = 0;
};

// The directory part of a module's path; empty when it is unknown.
std::string moduleDirectory(HMODULE module)
{
    char path[kModulePathCapacity];
    const DWORD length = GetModuleFileNameA(module, path, sizeof(path));
    if (length == 0 || length >= sizeof(path)) return {};
    const std::string_view file(path, length);
    const std::size_t separator = file.find_last_of("\\/");
    return separator == std::string_view::npos ? std::string() : std::string(file.substr(0, separator));
}

std::string systemDirectory()
{
    char path[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryA(path, sizeof(path));
    return length > 0 && length < sizeof(path) ? std::string(path, length) : std::string();
}

std::string environmentPath()
{
    const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
    if (size == 0) return {};
    std::string value(size, '\0');
    const DWORD length = GetEnvironmentVariableA("PATH", value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

HMODULE attemptLoad(const LoadAttempt& attempt)
{
    const DWORD flags =
        attempt.method == LoadMethod::FullPath ? LOAD_WITH_ALTERED_SEARCH_PATH : LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    return LoadLibraryExA(attempt.target.c_str(), nullptr, flags);
}

}  // namespace

bool ownModulePath(char* path, std::size_t capacity)
{
    if (capacity == 0) return false;
    path[0] = '\0';
    const DWORD size = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
    // The loader keeps the full path a module was loaded from, whatever path
    // the host gave: it is absolute and does not follow the current directory.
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

LibraryHandle loadLibraryBesideModule(const char* fileName)
{
    try {
        const bool hasSearchFlags = systemHasSearchFlags();
        const std::string ownDirectory = moduleDirectory(gOwnModule);
        const std::string programDirectory = hasSearchFlags ? std::string() : moduleDirectory(nullptr);
        const std::string system = hasSearchFlags ? std::string() : systemDirectory();
        const std::string path = environmentPath();
        const std::vector<LoadAttempt> attempts =
            windowsLoadAttempts({fileName, ownDirectory, hasSearchFlags, programDirectory, system, path});
        const QuietLoads quiet;
        for (const LoadAttempt& attempt : attempts)
            if (HMODULE library = attemptLoad(attempt)) return library;
    } catch (const std::bad_alloc&) {
        // No memory for the candidates: nothing loaded, as for a missing library.
    }
    return nullptr;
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
