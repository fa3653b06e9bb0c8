// The Windows search order for the instrument library, as the list of load
// attempts it becomes; checked on every platform.
#include "platform/library_search.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using kx::platform::isAbsoluteWindowsPath;
using kx::platform::LoadAttempt;
using kx::platform::LoadMethod;
using kx::platform::WindowsLibrarySearch;
using kx::platform::windowsLoadAttempts;

namespace kx::platform {
// GoogleTest finds this through the argument's namespace, so it must stay in kx::platform;
// elsewhere a failed comparison would not print attempts in this form.
void PrintTo(const LoadAttempt& attempt, std::ostream* os)
{
    *os << (attempt.method == LoadMethod::FullPath ? "full path " : "default directories ") << attempt.target;
}
}  // namespace kx::platform

namespace {

using Attempts = std::vector<LoadAttempt>;

LoadAttempt fullPath(std::string path) { return {LoadMethod::FullPath, std::move(path)}; }
// The target is the bare file name, as the system chooses the directory.
const LoadAttempt kDefaultDirectories{LoadMethod::DefaultDirectories, "ARC_Instrument.dll"};

// Gives a fixed host, so that tests vary just PATH and the search flags: the layer is in
// C:\Lab\Host, the program in C:\Lab. The values are matched to the fields by position.
WindowsLibrarySearch search(std::string_view path, bool hasSearchFlags = true)
{
    return {"ARC_Instrument.dll", "C:\\Lab\\Host", hasSearchFlags, "C:\\Lab", "C:\\Windows\\System32", path};
}

TEST(WindowsLibrarySearch, BesideTheLayerThenTheDefaultDirectoriesThenPath)
{
    EXPECT_EQ(windowsLoadAttempts(search("C:\\Vendor\\bin;D:\\Tools")),
              (Attempts{fullPath("C:\\Lab\\Host\\ARC_Instrument.dll"), kDefaultDirectories,
                        fullPath("C:\\Vendor\\bin\\ARC_Instrument.dll"), fullPath("D:\\Tools\\ARC_Instrument.dll")}));
}

// The single default-directories attempt is replaced by two full paths, the program's directory
// and then the system's, in the same place between the layer's directory and PATH.
TEST(WindowsLibrarySearch, WithoutTheSearchFlagsTheDefaultDirectoriesGoByFullPath)
{
    EXPECT_EQ(
        windowsLoadAttempts(search("C:\\Vendor", false)),
        (Attempts{fullPath("C:\\Lab\\Host\\ARC_Instrument.dll"), fullPath("C:\\Lab\\ARC_Instrument.dll"),
                  fullPath("C:\\Windows\\System32\\ARC_Instrument.dll"), fullPath("C:\\Vendor\\ARC_Instrument.dll")}));
}

TEST(WindowsLibrarySearch, TakesOnlyTheAbsoluteDirectoriesOfPath)
{
    // Each case lists just the attempts its PATH adds. "C:arc" is refused because it depends on
    // the current directory of drive C, and "\arc" because it depends on the current drive.
    const struct {
        const char* what;
        const char* path;
        Attempts fromPath;
    } cases[] = {
        {"empty", "", {}},
        {"empty entries", ";;C:\\A;;", {fullPath("C:\\A\\ARC_Instrument.dll")}},
        {"the current directory", ".;.\\;..;C:\\A", {fullPath("C:\\A\\ARC_Instrument.dll")}},
        {"relative directories", "bin;lib\\arc;C:\\A", {fullPath("C:\\A\\ARC_Instrument.dll")}},
        {"a drive without its root is relative", "C:arc;C:", {}},
        {"the root of the current drive is relative", "\\arc;/arc", {}},
        {"quotes and white space around an entry",
         " \"C:\\Program Files\\Arc\" ;\tD:\\x\t",
         {fullPath("C:\\Program Files\\Arc\\ARC_Instrument.dll"), fullPath("D:\\x\\ARC_Instrument.dll")}},
        {"forward slashes become backslashes", "c:/arc/bin/", {fullPath("c:\\arc\\bin\\ARC_Instrument.dll")}},
        {"a trailing separator is not doubled",
         "C:\\;C:\\A\\",
         {fullPath("C:\\ARC_Instrument.dll"), fullPath("C:\\A\\ARC_Instrument.dll")}},
        {"shares", "\\\\lab-server\\arc;\\\\", {fullPath("\\\\lab-server\\arc\\ARC_Instrument.dll")}},
        {"order is kept, duplicates too",
         "D:\\b;C:\\a;D:\\b",
         {fullPath("D:\\b\\ARC_Instrument.dll"), fullPath("C:\\a\\ARC_Instrument.dll"),
          fullPath("D:\\b\\ARC_Instrument.dll")}},
    };
    for (const auto& c : cases) {
        // These two attempts do not depend on PATH, so they come first in each expected list, even
        // when PATH is empty.
        Attempts expected{fullPath("C:\\Lab\\Host\\ARC_Instrument.dll"), kDefaultDirectories};
        expected.insert(expected.end(), c.fromPath.begin(), c.fromPath.end());
        EXPECT_EQ(windowsLoadAttempts(search(c.path)), expected) << c.what;
    }
}

TEST(WindowsLibrarySearch, SkipsDirectoriesThatAreUnknownOrRelative)
{
    // Without the flags each source needs a directory of its own, and here each is empty or
    // relative, so no attempt remains.
    WindowsLibrarySearch unknown = search("", false);
    unknown.moduleDirectory = "";
    unknown.programDirectory = "relative";
    unknown.systemDirectory = "";
    EXPECT_EQ(windowsLoadAttempts(unknown), Attempts{});
    // With the flags on, the default-directories attempt survives, since it needs no directory
    // from the caller; just the one beside the layer is dropped.
    WindowsLibrarySearch relativeModule = search("");
    relativeModule.moduleDirectory = "Host";
    EXPECT_EQ(windowsLoadAttempts(relativeModule), Attempts{kDefaultDirectories});
}

TEST(WindowsLibrarySearch, AbsolutePathsNameTheirDriveAndRootOrAShare)
{
    // Either slash may follow the drive, and a path starting with "\\?\" counts as absolute too.
    for (const char* path : {"C:\\", "z:/x", "\\\\server\\share", "\\\\?\\C:\\x"})
        EXPECT_TRUE(isAbsoluteWindowsPath(path)) << path;
    // The near misses: a drive without a root, a root without a drive, two backslashes with no
    // server, a digit as drive and a drive of two letters.
    for (const char* path : {"", ".", "x", "C:", "C:x", "\\x", "/x", "\\\\", "1:\\x", "CC:\\x"})
        EXPECT_FALSE(isAbsoluteWindowsPath(path)) << path;
}

}  // namespace
