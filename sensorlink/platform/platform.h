// The operating-system services the detector layer needs, behind one small
// interface: its own file path, reading the private-profile (INI) files with
// the rules of GetPrivateProfileSectionA / GetPrivateProfileStringA, and
// loading a library and resolving its names. One implementation per
// platform (platform_posix.cpp); nothing above this header knows which.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::platform {

// The character that separates the directories of a path.
extern const char kDirectorySeparator;

// File name of the instrument library on this platform.
extern const char* const kInstrumentLibraryFileName;

// Writes the full path of the file that holds this layer, zero-terminated,
// into path (capacity bytes). False, with path empty, when the path is not
// known or needs more than capacity - 1 characters.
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

// Loads the library at this full path.
LibraryHandle loadLibraryAtPath(const char* path);

// Loads a library by bare file name through the platform's default search,
// which never includes the current directory.
LibraryHandle loadLibraryFromDefaultSearch(const char* fileName);

// The address of an exported name, or null.
void* resolveName(LibraryHandle library, const char* name);

}  // namespace kx::platform
