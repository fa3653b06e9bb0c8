/*
 * Builds the candidate list from strings alone, without asking the system. Each directory passes
 * one filter that drops whatever is not absolute, then is joined to the file name. PATH is cut at
 * semicolons and trimmed first. Attempts keep the order they are added in, duplicates included.
 */
#include "platform/library_search.h"

namespace kx::platform {
namespace {

bool isSlash(char c) noexcept { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view trimmedEntry(std::string_view entry) noexcept
{
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
    // Installers write directories with spaces in quotes; the quotes are not part of the name.
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') entry = entry.substr(1, entry.size() - 2);
    return entry;
}

// LOAD_WITH_ALTERED_SEARCH_PATH is undefined for a path with forward
// slashes: every separator becomes a backslash.
std::string fullPath(std::string_view directory, std::string_view fileName)
{
    std::string path(directory);
    for (char& c : path)
        if (c == '/') c = '\\';
    // "C:\" keeps its one backslash, while "C:\x" gains one before the name.
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += fileName;
    return path;
}

}  // namespace

bool isAbsoluteWindowsPath(std::string_view path) noexcept
{
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && isSlash(path[2])) return true;
    // Two slashes and a third character that is no slash are enough; the share name is not
    // checked.
    return path.size() >= 3 && isSlash(path[0]) && isSlash(path[1]) && !isSlash(path[2]);
}

std::vector<LoadAttempt> windowsLoadAttempts(const WindowsLibrarySearch& search)
{
    std::vector<LoadAttempt> attempts;
    const auto addDirectory = [&](std::string_view directory) {
        // An empty directory, meaning unknown, fails this test and adds no attempt.
        if (isAbsoluteWindowsPath(directory))
            attempts.push_back({LoadMethod::FullPath, fullPath(directory, search.fileName)});
    };
    addDirectory(search.moduleDirectory);
    if (search.hasSearchFlags) {
        attempts.push_back({LoadMethod::DefaultDirectories, std::string(search.fileName)});
    } else {
        addDirectory(search.programDirectory);
        addDirectory(search.systemDirectory);
    }
    std::string_view rest = search.path;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        addDirectory(trimmedEntry(rest.substr(0, end)));
        // Without a further semicolon end is npos, and end + 1 would wrap to 0 and loop for ever,
        // so the whole rest is removed.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return attempts;
}

}  // namespace kx::platform
