// Scenarios for the detector layer: a directory holding a copy of the layer,
// the instrument library of the test's choice and a configuration, the
// layer's entry points loaded from there, the recording double's controls,
// and a fresh layer state per scenario (a child process on POSIX, fresh
// copies of the libraries on Windows). The operating-system side is in
// layer_scenario_posix.cpp and layer_scenario_win.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "kx_test_support.h"
#include "sensorlink.h"

namespace sltest {

// Every exported entry point of the layer, in one list.
// clang-format off
#define SL_ENTRY_POINTS(X)                                                                                          \
    X(GetDeviceCount) X(GetDeviceID) X(SPDCreate) X(SPDCreateEx) X(SPDDelete) X(SPDVerOfDLL) X(SPDSetHV)           \
    X(SPDGetHV) X(SPDSetGain) X(SPDGetGain) X(SPDSetExposure) X(SPDGetExposure) X(SPDSetNumAvgRds)                 \
    X(SPDGetNumAvgRds) X(SPDRead) X(SPDReadAll) X(SPDSetDetType) X(SPDGetDetType) X(SPDGetSerialNum)               \
    X(SPDSetVariable) X(SPDGetVariable) X(SPDGetVariableInfo)
// clang-format on

// Which instrument library the scenario directory holds.
enum class Instrument {
    None,                      // no instrument library at all
    Recording,                 // the recording double with every name
    RecordingWithoutOptional,  // the double without the 23 optional names
    RecordingMissingRequired,  // the double without one required name
    Simulator,                 // the instrument simulator
};

// File names of the layer and of the instrument library on this platform.
extern const char* const kLayerFileName;
extern const char* const kInstrumentFileName;

// A file named by the build (a CMake path) in the form this platform opens.
std::string builtFile(const char* path);

// Loads a library by full path; null, with a failure added, when it cannot.
void* openLibrary(const std::string& file);
// The address of a name in a loaded library, or null.
void* librarySymbol(void* library, const char* name);

// Makes path the current directory; false when it cannot.
bool changeDirectory(const std::string& path);

inline constexpr char kTwoDevices[] = "[SPD1]\nName=First detector\n[SPD2]\nName=Second detector\n";

// A temporary directory with a copy of the layer, the chosen instrument
// library under kInstrumentFileName, and sensorlink.ini; removed afterwards.
class ScenarioDirectory {
public:
    explicit ScenarioDirectory(Instrument instrument, const std::string& configuration = kTwoDevices);
    ~ScenarioDirectory();
    ScenarioDirectory(const ScenarioDirectory&) = delete;
    ScenarioDirectory& operator=(const ScenarioDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const;
    void writeFile(const std::string& name, const std::string& text) const;
    void removeFile(const std::string& name) const;

private:
    std::string path_;
};

// The entry points of the layer copy in a scenario directory.
struct Layer {
#define SL_MEMBER(name) decltype(&::name) name = nullptr;
    SL_ENTRY_POINTS(SL_MEMBER)
#undef SL_MEMBER
};

// Loads the layer from the directory (fails the test when it cannot).
Layer loadLayer(const ScenarioDirectory& directory);
// Loads the layer file by this path, as given: a relative path is the host's.
Layer loadLayerFrom(const std::string& file);

// Loads the file and reports whether it was already loaded in this process.
bool isLoaded(const std::string& file);

// The controls of the recording double in the scenario directory, loaded
// into this process (the layer then binds the same copy).
class RecordingDouble {
public:
    explicit RecordingDouble(const ScenarioDirectory& directory);

    void setResult(const char* function, int32_t result) const;
    void queueResults(const char* function, std::initializer_list<int32_t> results) const;
    void setOutInt(const char* function, int32_t value) const;
    void setOutDouble(const char* function, double value) const;
    void setOutText(const char* function, const char* text) const;
    std::vector<std::string> calls() const;
    void clearCalls() const;
    // Forgets the calls and every answer set so far.
    void reset() const;

private:
    void* library_ = nullptr;
};

// Runs body in a fresh process in which device 1 of a recording double is
// open under handle kOpenedHandle (instrument reference 101), with the
// double's record cleared.
inline constexpr uint32_t kOpenedHandle = 0x8001;
void withOpenedDevice(const std::function<void(const Layer&, const RecordingDouble&)>& body);

// Runs the scenario with fresh layer state and fails the test unless it ends
// without failure. The layer keeps process-wide state that nothing resets:
// on POSIX the scenario runs in a child process; on Windows (no fork) in this
// process, on the copies of the libraries in its own scenario directory,
// which are modules of their own with their own state, and the current
// directory and PATH are restored afterwards. So a Windows scenario must
// load its libraries from a directory no earlier scenario used. PATH holds
// only the system's directories while a Windows scenario runs: the layer
// searches PATH, which under wine holds the build's own bin directory.
void inFreshProcess(const std::function<void()>& scenario);

using Calls = std::vector<std::string>;

}  // namespace sltest
