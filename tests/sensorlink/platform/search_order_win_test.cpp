// Where the layer finds the instrument library on Windows, in order: beside
// the layer, the system's default directories (here a directory the host
// added with AddDllDirectory), the absolute directories of PATH; never the
// current directory. The simulator is placed in each location in turn.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "layer_scenario.h"

using namespace sltest;

namespace fs = std::filesystem;

namespace {

// A directory holding a copy of the simulator, or none.
struct Place {
    explicit Place(bool holdsSimulator) : directory(holdsSimulator ? Instrument::Simulator : Instrument::None) {}

    std::string library() const { return directory.file(kInstrumentFileName); }

    ScenarioDirectory directory;
};

void setPath(const std::string& value) { ASSERT_TRUE(SetEnvironmentVariableA("PATH", value.c_str())); }

// A bare-name load answers with a module of that name already in the
// process, wherever it came from: only a process without one can tell.
bool noInstrumentLibraryLoadedYet() { return GetModuleHandleA(kInstrumentFileName) == nullptr; }

// The host adds a directory to the default directories for the scenario.
class AddedDirectory {
public:
    explicit AddedDirectory(const std::string& path) : cookie_(AddDllDirectory(fs::path(path).wstring().c_str()))
    {
        EXPECT_NE(cookie_, nullptr) << "AddDllDirectory failed: " << GetLastError();
    }
    ~AddedDirectory()
    {
        if (cookie_ != nullptr) RemoveDllDirectory(cookie_);
    }
    AddedDirectory(const AddedDirectory&) = delete;
    AddedDirectory& operator=(const AddedDirectory&) = delete;

private:
    DLL_DIRECTORY_COOKIE cookie_;
};

TEST(SearchOrder, BesideTheLayerComesFirst)
{
    Place layer(true);
    Place added(true);
    Place onPath(true);
    inFreshProcess([&] {
        const AddedDirectory addition(added.directory.path());
        setPath(onPath.directory.path());
        // The host's own error modes are kept: the layer adds to them only for the load.
        const UINT processMode = SetErrorMode(SEM_NOGPFAULTERRORBOX);
        ASSERT_TRUE(SetThreadErrorMode(SEM_NOOPENFILEERRORBOX, nullptr));
        EXPECT_EQ(loadLayer(layer.directory).SPDCreate(1), KXE_SUCCESS);
        EXPECT_EQ(GetThreadErrorMode(), static_cast<DWORD>(SEM_NOOPENFILEERRORBOX));
        EXPECT_EQ(GetErrorMode(), static_cast<UINT>(SEM_NOGPFAULTERRORBOX));
        SetThreadErrorMode(0, nullptr);
        SetErrorMode(processMode);
        EXPECT_TRUE(isLoaded(layer.library()));
        EXPECT_FALSE(isLoaded(added.library()));
        EXPECT_FALSE(isLoaded(onPath.library()));
    });
}

TEST(SearchOrder, ThenTheDefaultDirectories)
{
    if (!noInstrumentLibraryLoadedYet()) GTEST_SKIP() << "needs a process of its own (ctest runs it so)";
    Place layer(false);
    Place added(true);
    Place onPath(true);
    inFreshProcess([&] {
        const AddedDirectory addition(added.directory.path());
        setPath(onPath.directory.path());
        EXPECT_EQ(loadLayer(layer.directory).SPDCreate(1), KXE_SUCCESS);
        EXPECT_TRUE(isLoaded(added.library()));
        EXPECT_FALSE(isLoaded(onPath.library()));
    });
}

TEST(SearchOrder, ThenTheAbsoluteDirectoriesOfPathNeverTheCurrentDirectory)
{
    if (!noInstrumentLibraryLoadedYet()) GTEST_SKIP() << "needs a process of its own (ctest runs it so)";
    Place layer(false);
    Place current(true);
    Place onPath(true);
    // "arc", relative, names a directory of the current one.
    fs::create_directory(fs::path(current.directory.path()) / "arc");
    fs::copy_file(current.library(), fs::path(current.directory.path()) / "arc" / kInstrumentFileName);
    inFreshProcess([&] {
        ASSERT_TRUE(changeDirectory(current.directory.path()));
        setPath(".;arc;" + onPath.directory.path());
        EXPECT_EQ(loadLayer(layer.directory).SPDCreate(1), KXE_SUCCESS);
        EXPECT_TRUE(isLoaded(onPath.library()));
        EXPECT_FALSE(isLoaded(current.library()));
        EXPECT_FALSE(isLoaded((fs::path(current.directory.path()) / "arc" / kInstrumentFileName).string()));
    });
}

TEST(SearchOrder, FindsNothingInTheCurrentDirectoryOrARelativePathEntry)
{
    if (!noInstrumentLibraryLoadedYet()) GTEST_SKIP() << "needs a process of its own (ctest runs it so)";
    Place layer(false);
    Place current(true);
    fs::create_directory(fs::path(current.directory.path()) / "arc");
    fs::copy_file(current.library(), fs::path(current.directory.path()) / "arc" / kInstrumentFileName);
    inFreshProcess([&] {
        ASSERT_TRUE(changeDirectory(current.directory.path()));
        setPath(".;arc;.\\arc");
        EXPECT_EQ(loadLayer(layer.directory).SPDCreate(1), KXE_NO_INSTRUMENT);
        EXPECT_TRUE(noInstrumentLibraryLoadedYet());
    });
}

}  // namespace
