// The operating-system services the detector layer and the instrument
// simulator need, behind one small interface: the path of the file that
// holds them, reading private-profile (INI) files with the rules of
// GetPrivateProfileSectionA / GetPrivateProfileStringA, and loading a
// library beside them and resolving its names. One implementation per
// platform, platform_posix.cpp and platform_win.cpp; nothing above this
// header knows which.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::platform {

// The character that separates the directories of a path.
extern const char kDirectorySeparator;

// File name of the instrument library on this platform.
extern const char* const kInstrumentLibraryFileName;

// The module's own path is kept in 512 bytes: at most 511 characters.
inline constexpr std::size_t kModulePathCapacity = 512;

// Writes the absolute path of the file that holds this code (the layer or
// the simulator), zero-terminated, into path (capacity bytes). It is the
// path the module was loaded from, fixed when the process loaded it: a
// later change of the current directory does not move it. False, with path
// empty, when the path is not known or needs more than capacity - 1
// characters.
bool ownModulePath(char* path, std::size_t capacity);

// The lines of a section as "key=value" strings, each zero-terminated, with
// an extra zero after the last; the number of characters written without
// that extra zero (GetPrivateProfileSectionA). 0 when the file or section is
// missing or the section holds no line.
uint32_t readProfileSection(const char* file, const char* section, char* buffer, uint32_t size);

// The value of key in section, or defaultValue when the file, section or key
// is missing, truncated to size - 1 characters and zero-terminated; the
// number of characters written (GetPrivateProfileStringA).
uint32_t readProfileString(const char* file, const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size);

// An opaque handle of a loaded library; null when nothing was loaded.
using LibraryHandle = void*;

// Loads the library fileName (a bare file name) for this module: first
// from the module's own directory by full path, then through the
// platform's search, which never includes the current directory. POSIX:
// dlopen's search of the bare name (LD_LIBRARY_PATH, the loader's cache,
// the system directories). Windows: the system's default directories, then
// each absolute directory of PATH (library_search.h). Null when no
// candidate loads; the library is never unloaded.
LibraryHandle loadLibraryBesideModule(const char* fileName);

// The address of an exported name, or null.
void* resolveName(LibraryHandle library, const char* name);

}  // namespace kx::platform
