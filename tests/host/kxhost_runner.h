// Runs the kxhost program as a user would and collects what it prints; each
// test works in a fresh directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace kxtest {

struct HostRun {
    int status = -1;     // exit status; -1 when kxhost did not exit normally (a crash)
    std::string output;  // standard output and standard error together
};

// Runs kxhost with arguments (already quoted for the shell) in directory;
// limits (shell commands such as "ulimit -n 8") apply to kxhost alone.
inline HostRun runKxhost(const std::string& arguments, const std::filesystem::path& directory,
                         const std::string& limits = "")
{
    const std::string program = "'" KXHOST_PATH "' " + arguments;
    const std::string command = "cd '" + directory.string() + "' && " +
                                (limits.empty() ? program : "(" + limits + "; exec " + program + ")") + " 2>&1";
    HostRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.output.append(buffer, got);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// A copy of the build's layer directory (layers, simulator, configuration
// files) without the file named excluded, in target; returns target. Tests
// change or remove what the layers find beside them there.
inline std::filesystem::path copyLayersWithout(const std::string& excluded, const std::filesystem::path& target)
{
    std::filesystem::create_directories(target);
    for (const auto& entry : std::filesystem::directory_iterator(KXHOST_LAYER_DIR)) {
        if (entry.path().filename() == excluded) continue;
        std::filesystem::copy(entry.path(), target / entry.path().filename(),
                              std::filesystem::copy_options::copy_symlinks);
    }
    return target;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '-';
        directory_ = std::filesystem::temp_directory_path() / ("kxhost-" + name + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override
    {
        if (!HasFailure()) std::filesystem::remove_all(directory_);
    }

    HostRun run(const std::string& arguments) const { return runKxhost(arguments, directory_); }
    std::string path(const std::string& name) const { return (directory_ / name).string(); }

    std::filesystem::path directory_;
};

}  // namespace kxtest
