#include "layer_scenario.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "recording_double.h"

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
namespace {

const char* instrumentFile(Instrument instrument)
{
    switch (instrument) {
    case Instrument::Recording: return SL_RECORDING_DOUBLE_FILE;
    case Instrument::RecordingWithoutOptional: return SL_RECORDING_DOUBLE_WITHOUT_OPTIONAL_FILE;
    case Instrument::RecordingMissingRequired: return SL_RECORDING_DOUBLE_MISSING_REQUIRED_FILE;
    case Instrument::Simulator: return SL_SIMULATOR_FILE;
    case Instrument::None: break;
    }
    return nullptr;
}

template <class Fn>
Fn symbolOf(void* library, const char* name)
{
    void* address = dlsym(library, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Fn>(address);
}

}  // namespace

ScenarioDirectory::ScenarioDirectory(Instrument instrument, const std::string& configuration)
{
    std::string pattern = (fs::temp_directory_path() / "sensorlink-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a scenario directory";
        return;
    }
    path_ = pattern;
    fs::copy_file(SL_LAYER_FILE, file("libsensorlink.so"));
    if (const char* library = instrumentFile(instrument)) fs::copy_file(library, file("libARC_Instrument.so"));
    writeFile("sensorlink.ini", configuration);
}

ScenarioDirectory::~ScenarioDirectory()
{
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

void ScenarioDirectory::writeFile(const std::string& name, const std::string& text) const
{
    std::ofstream(file(name), std::ios::binary) << text;
}

void ScenarioDirectory::removeFile(const std::string& name) const { fs::remove(file(name)); }

Layer loadLayer(const ScenarioDirectory& directory)
{
    Layer layer;
    void* library = dlopen(directory.file("libsensorlink.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    if (library == nullptr) return layer;
#define SL_RESOLVE(name) layer.name = symbolOf<decltype(&::name)>(library, #name);
    SL_ENTRY_POINTS(SL_RESOLVE)
#undef SL_RESOLVE
    return layer;
}

bool isLoaded(const std::string& file) { return dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr; }

RecordingDouble::RecordingDouble(const ScenarioDirectory& directory)
    : library_(dlopen(directory.file("libARC_Instrument.so").c_str(), RTLD_NOW | RTLD_LOCAL))
{
    EXPECT_NE(library_, nullptr) << dlerror();
}

void RecordingDouble::setResult(const char* function, int32_t result) const
{
    symbolOf<decltype(&RecDoubleSetResult)>(library_, "RecDoubleSetResult")(function, result);
}

void RecordingDouble::queueResults(const char* function, std::initializer_list<int32_t> results) const
{
    symbolOf<decltype(&RecDoubleQueueResults)>(library_, "RecDoubleQueueResults")(
        function, results.begin(), static_cast<int32_t>(results.size()));
}

void RecordingDouble::setOutInt(const char* function, int32_t value) const
{
    symbolOf<decltype(&RecDoubleSetOutInt)>(library_, "RecDoubleSetOutInt")(function, value);
}

void RecordingDouble::setOutDouble(const char* function, double value) const
{
    symbolOf<decltype(&RecDoubleSetOutDouble)>(library_, "RecDoubleSetOutDouble")(function, value);
}

void RecordingDouble::setOutText(const char* function, const char* text) const
{
    symbolOf<decltype(&RecDoubleSetOutText)>(library_, "RecDoubleSetOutText")(function, text);
}

std::vector<std::string> RecordingDouble::calls() const
{
    const auto count = symbolOf<decltype(&RecDoubleCallCount)>(library_, "RecDoubleCallCount")();
    const auto call = symbolOf<decltype(&RecDoubleCall)>(library_, "RecDoubleCall");
    std::vector<std::string> lines;
    for (int32_t i = 0; i < count; ++i) lines.emplace_back(call(i));
    return lines;
}

void RecordingDouble::clearCalls() const
{
    symbolOf<decltype(&RecDoubleClearCalls)>(library_, "RecDoubleClearCalls")();
}

void RecordingDouble::reset() const { symbolOf<decltype(&RecDoubleReset)>(library_, "RecDoubleReset")(); }

void withOpenedDevice(const std::function<void(const Layer&, const RecordingDouble&)>& body)
{
    ScenarioDirectory directory(Instrument::Recording);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        const RecordingDouble arc(directory);
        ASSERT_EQ(layer.SPDCreate(kOpenedHandle & 0xFF), KXE_SUCCESS);
        arc.reset();
        body(layer, arc);
    });
}

void inFreshProcess(const std::function<void()>& scenario)
{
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
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit: the child must not run the parent's exit handlers a second time.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the scenario failed in its process (details above); wait status " << status;
}

}  // namespace sltest
