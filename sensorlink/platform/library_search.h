// Where Windows looks for the instrument library, as a list of load
// attempts built from plain strings, so that the order can be checked on
// any platform. platform_win.cpp gathers the strings from the system and
// makes the attempts in order until one loads.
//
// 1. The module's own directory, by full path.
// 2. The system's default directories (the program's directory, System32
//    and directories the host added with AddDllDirectory): with
//    LOAD_LIBRARY_SEARCH_DEFAULT_DIRS where the system understands it;
//    systems without it (Vista, Windows 7 without its loader update) have
//    no AddDllDirectory either, so there the same set is the program's
//    directory and the system directory, each by full path.
// 3. Each absolute directory of PATH, in order, by full path. Relative
//    entries, "." among them, would be resolved against the current
//    directory and are skipped.
// The current directory is never searched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx::platform {

enum class LoadMethod {
    FullPath,            // LoadLibraryExA of the path with LOAD_WITH_ALTERED_SEARCH_PATH
    DefaultDirectories,  // LoadLibraryExA of the bare name with LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
};

struct LoadAttempt {
    LoadMethod method;
    std::string target;  // a full path with backslashes, or the bare file name

    bool operator==(const LoadAttempt&) const = default;
};

struct WindowsLibrarySearch {
    std::string_view fileName;          // bare file name, "ARC_Instrument.dll"
    std::string_view moduleDirectory;   // the layer's own directory; empty when unknown
    bool hasSearchFlags = true;         // the system understands LOAD_LIBRARY_SEARCH_*
    std::string_view programDirectory;  // used without the flags; empty when unknown
    std::string_view systemDirectory;   // used without the flags; empty when unknown
    std::string_view path;              // the value of PATH
};

std::vector<LoadAttempt> windowsLoadAttempts(const WindowsLibrarySearch& search);

// A path that names its drive and starts at its root ("C:\x", "C:/x") or
// names a share ("\\server\share"). "C:x" and "\x" depend on the current
// drive's directory and are not absolute.
bool isAbsoluteWindowsPath(std::string_view path) noexcept;

}  // namespace kx::platform
