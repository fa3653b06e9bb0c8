// POSIX side of the scenarios: dlopen, mkdtemp, and a forked child per
// scenario.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "layer_scenario.h"
#include "scenario_os.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SL_LEAK_CHECK 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define SL_LEAK_CHECK 1
#endif
#ifdef SL_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace fs = std::filesystem;

namespace sltest {

const char* const kLayerFileName = "libsensorlink.so";
const char* const kInstrumentFileName = "libARC_Instrument.so";
const char kPathSeparator = '/';

std::string builtFile(const char* path) { return path; }

void* openLibrary(const std::string& file)
{
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps a library's names from resolving those of libraries loaded later.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    return library;
}

void* librarySymbol(void* library, const char* name) { return library != nullptr ? dlsym(library, name) : nullptr; }

// RTLD_NOLOAD never loads the file: the result is null unless it is already in this process.
bool isLoaded(const std::string& file) { return dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr; }

bool changeDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string newScenarioPath()
{
    std::string pattern = (fs::temp_directory_path() / "sensorlink-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern itself becomes the new path.
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void removeScenarioPath(const std::string& path)
{
    std::error_code ignored;
    // The error_code overload does not throw on a file system error, which matters because a
    // destructor calls this.
    fs::remove_all(path, ignored);
}

void inFreshProcess(const std::function<void()>& scenario)
{
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    ASSERT_NE(child, -1) << "fork failed";
    if (child == 0) {
        scenario();
#ifdef SL_LEAK_CHECK
        // The child leaves through _exit, past the sanitizer's own check at exit.
        __lsan_do_leak_check();
#endif
        // _exit does not flush stdio, so the child's failure messages would be lost without this.
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit: the child must not run the parent's exit handlers a second time.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal, as in a crash, fails the WIFEXITED part.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the scenario failed in its process (details above); wait status " << status;
}

}  // namespace sltest
