// The detector layer as kxhost sees it: the library loaded by path and an
// opened detector. Only the discovery calls and SPDCreate are required; the
// others are looked up when first used, so a layer that lacks one still
// serves the rest.
#pragma once

#include <memory>
#include <string>

#include "detector_entry_points.h"
#include "device_list.h"
#include "instrument_simulator.h"
#include "layer_loader.h"

namespace kxhost {

[[noreturn]] void throwMissingEntry(const std::string& path, const char* name);

struct DetectorLayer {
    GetDeviceCountFn getDeviceCount = nullptr;
    GetDeviceIdFn getDeviceId = nullptr;
    spd::CreateFn create = nullptr;
    std::string path;
    std::shared_ptr<Layer> library;

    // The entry point of that name; HostError (layer missing) when absent.
    template <class Fn>
    Fn require(const char* name) const;
};

// Loads libsensorlink from directory; HostError (layer missing) when the file
// or a discovery entry point is missing.
DetectorLayer loadDetectorLayer(const std::string& directory);

// One opened detector. Each call throws LayerError when the layer answers
// anything but success.
class Detector {
public:
    // Opens configured device number (1 to 16) with SPDCreate, handing the
    // layer the installed instrument simulator as use says.
    Detector(const DetectorLayer& layer, uint32_t deviceNumber, SimulatorUse use = SimulatorUse::WhenNoInstrument);
    // SPDDelete: the layer forgets the handle (the read-out system stays open).
    ~Detector();
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    // The handle later calls pass: SPDCreate stores the device number with bit 15 set.
    uint32_t handle() const { return handle_; }
    // The instrument simulator kxhost handed to the layer, or empty when the
    // layer found its instrument library by itself.
    const std::string& simulator() const { return simulator_; }

    void setHighVoltage(int32_t detector, bool on, double volts);
    void highVoltage(int32_t detector, bool& on, double& volts);
    void setGainRange(int32_t detector, double range);
    void gainRange(int32_t detector, double& range, double& factor);
    void setExposure(double milliseconds);
    double exposure();
    void setAveraging(int32_t count);
    int32_t averaging();
    void setType(int32_t detector, int32_t type, bool bipolar);
    void type(int32_t detector, int32_t& type, bool& bipolar);
    // The read's own status comes back through status; the call itself always succeeds.
    double read(int32_t detector, int32_t& status);
    int32_t readAll(int32_t a, int32_t b, int32_t c);
    std::string serialNumber();
    KxeErrorCode variableInfo(int32_t variable, VariableInfo& info);
    void setVariable(int32_t variable, double value);
    double variable(int32_t variable);

private:
    const DetectorLayer& layer_;
    uint32_t handle_ = 0;
    std::string simulator_;
};

template <class Fn>
Fn DetectorLayer::require(const char* name) const
{
    Fn fn = library->entry<Fn>(name);
    if (fn == nullptr) throwMissingEntry(path, name);
    return fn;
}

}  // namespace kxhost
