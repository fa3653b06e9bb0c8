/*
 * Prepares a directory with private copies of the layer and an instrument library, binds the
 * layer's entry points from there, and steers the recording double. The directory has to exist
 * before anything is loaded, and the loading belongs inside inFreshProcess so that library state
 * does not leak into the next scenario. RecordingDouble opens the same file the layer binds, so
 * answers set through it reach the layer's calls and the layer's calls show up in its record.
 * withOpenedDevice runs that whole sequence for tests that need an open device.
 */
#include "layer_scenario.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "recording_double.h"
#include "scenario_os.h"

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

// Reports a missing name but still returns null: ASSERT cannot be used in a function that returns
// a value.
template <class Fn>
Fn symbolOf(void* library, const char* name)
{
    void* address = librarySymbol(library, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Fn>(address);
}

}  // namespace

ScenarioDirectory::ScenarioDirectory(Instrument instrument, const std::string& configuration) : path_(newScenarioPath())
{
    // A constructor cannot use ASSERT, so the failure is recorded by hand; path_ stays empty,
    // which tells the destructor there is nothing to remove.
    if (path_.empty()) {
        ADD_FAILURE() << "cannot make a scenario directory";
        return;
    }
    fs::copy_file(builtFile(SL_LAYER_FILE), file(kLayerFileName));
    // Whichever library is chosen, its copy gets the one name kInstrumentFileName. For
    // Instrument::None the pointer is null and nothing is copied.
    if (const char* library = instrumentFile(instrument)) fs::copy_file(builtFile(library), file(kInstrumentFileName));
    writeFile("sensorlink.ini", configuration);
}

ScenarioDirectory::~ScenarioDirectory()
{
    if (!path_.empty()) removeScenarioPath(path_);
}

std::string ScenarioDirectory::file(const std::string& name) const { return path_ + kPathSeparator + name; }

void ScenarioDirectory::writeFile(const std::string& name, const std::string& text) const
{
    // Binary mode keeps "\n" as written on Windows too; an existing file is replaced.
    std::ofstream(file(name), std::ios::binary) << text;
}

void ScenarioDirectory::removeFile(const std::string& name) const { fs::remove(file(name)); }

Layer loadLayer(const ScenarioDirectory& directory) { return loadLayerFrom(directory.file(kLayerFileName)); }

Layer loadLayerFrom(const std::string& file)
{
    Layer layer;
    void* library = openLibrary(file);
    // openLibrary has already recorded the failure; the caller gets a Layer whose pointers are all
    // null.
    if (library == nullptr) return layer;
#define SL_RESOLVE(name) layer.name = symbolOf<decltype(&::name)>(library, #name);
    SL_ENTRY_POINTS(SL_RESOLVE)
#undef SL_RESOLVE
    return layer;
}

RecordingDouble::RecordingDouble(const ScenarioDirectory& directory)
    : library_(openLibrary(directory.file(kInstrumentFileName)))
{}

void RecordingDouble::setResult(const char* function, int32_t result) const
{
    symbolOf<decltype(&RecDoubleSetResult)>(library_, "RecDoubleSetResult")(function, result);
}

void RecordingDouble::queueResults(const char* function, std::initializer_list<int32_t> results) const
{
    symbolOf<decltype(&RecDoubleQueueResults)>(library_, "RecDoubleQueueResults")(function, results.begin(),
                                                                                  static_cast<int32_t>(results.size()));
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
    // Each line is copied into a string of its own, so the result stays usable after clearCalls or
    // reset.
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
    // Declared outside the scenario so that the directory is removed only after the scenario has
    // ended.
    ScenarioDirectory directory(Instrument::Recording);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        const RecordingDouble arc(directory);
        // The low byte of the handle is the device number: 0x8001 & 0xFF = 1. A failed ASSERT
        // leaves only this lambda, so body does not run.
        ASSERT_EQ(layer.SPDCreate(kOpenedHandle & 0xFF), KXE_SUCCESS);
        // Drops the calls that opening the device made, so body sees only its own.
        arc.reset();
        body(layer, arc);
    });
}

}  // namespace sltest
