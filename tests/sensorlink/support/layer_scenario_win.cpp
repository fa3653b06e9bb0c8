// Windows side of the scenarios. There is no fork: a scenario runs in this
// process on the copies of the layer and instrument library in its own
// directory. Loaded by full path, each copy is a module of its own, so its
// state starts fresh, as in a new process. Windows keeps a loaded DLL's file
// locked and the layers are never unloaded, so a directory cannot be removed
// by the process that used it: each process sweeps the directories of
// processes that have ended.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "layer_scenario.h"
#include "scenario_os.h"

namespace fs = std::filesystem;

namespace sltest {

const char* const kLayerFileName = "sensorlink.dll";
const char* const kInstrumentFileName = "ARC_Instrument.dll";
const char kPathSeparator = '\\';

namespace {

// Directories are named "<process id>-<number>" under one root.
fs::path scenarioRoot() { return fs::temp_directory_path() / "sensorlink-scenarios"; }

// One pass over the tree, each failure skipped. (std::filesystem::remove_all
// of MinGW's library can loop forever when another process removes the same
// files at the same time, as two sweeping test processes may.)
void removeTree(const fs::path& path)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
        if (entry.is_directory(error))
            removeTree(entry.path());
        else
            fs::remove(entry.path(), error);
    }
    fs::remove(path, error);
}

bool processHasEnded(DWORD id)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// Before this process makes its first directory, one bearing its own id was
// left by an ended process that had the same id: process ids are reused.
void sweepEndedProcessesDirectories(const fs::path& root)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        const DWORD owner = static_cast<DWORD>(std::strtoul(name.c_str(), nullptr, 10));
        if (owner == GetCurrentProcessId() || processHasEnded(owner)) removeTree(entry.path());
    }
}

}  // namespace

std::string builtFile(const char* path)
{
    // A path from a build on Linux, run under wine, is on wine's drive Z:.
    std::string file = path[0] == '/' ? std::string("Z:") + path : std::string(path);
    for (char& c : file)
        if (c == '/') c = '\\';
    return file;
}

void* openLibrary(const std::string& file)
{
    HMODULE library = LoadLibraryA(file.c_str());
    EXPECT_NE(library, nullptr) << "cannot load " << file << ": error " << GetLastError();
    return library;
}

void* librarySymbol(void* library, const char* name)
{
    if (library == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool isLoaded(const std::string& file) { return GetModuleHandleA(file.c_str()) != nullptr; }

bool changeDirectory(const std::string& path) { return SetCurrentDirectoryA(path.c_str()) != 0; }

std::string newScenarioPath()
{
    static bool swept = false;
    static unsigned number = 0;
    std::error_code error;
    const fs::path root = scenarioRoot();
    fs::create_directories(root, error);
    if (!swept) {
        sweepEndedProcessesDirectories(root);
        swept = true;
    }
    // A name still held by a directory the sweep could not remove is skipped.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = root / (std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++number));
        if (fs::create_directory(path, error)) return path.string();
    }
    return std::string();
}

void removeScenarioPath(const std::string& path)
{
    // The copies of the DLLs stay locked while loaded: the sweep of a later
    // process removes what is left.
    removeTree(path);
}

namespace {

std::string environmentPath()
{
    const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
    std::string value(size, '\0');
    const DWORD length = size > 0 ? GetEnvironmentVariableA("PATH", value.data(), size) : 0;
    value.resize(length < size ? length : 0);
    return value;
}

std::string systemDirectoriesOnly()
{
    char system[MAX_PATH + 1] = {};
    char windows[MAX_PATH + 1] = {};
    GetSystemDirectoryA(system, sizeof(system));
    GetWindowsDirectoryA(windows, sizeof(windows));
    return std::string(system) + ";" + windows;
}

}  // namespace

void inFreshProcess(const std::function<void()>& scenario)
{
    std::error_code error;
    const fs::path directory = fs::current_path(error);
    const std::string path = environmentPath();
    SetEnvironmentVariableA("PATH", systemDirectoriesOnly().c_str());
    scenario();
    SetEnvironmentVariableA("PATH", path.c_str());
    if (!error) fs::current_path(directory, error);
}

}  // namespace sltest
