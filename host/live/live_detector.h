// The detector as kxhost live watches it: one configured detector of the
// detector layer (through the instrument simulator, or an instrument), read
// at a steady rate on a thread of its own, the readings of the last minutes
// kept for the page's plot and the snapshot's CSV file.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "detector_layer.h"
#include "detector_session.h"

namespace kxhost {

struct DetectorReading {
    double seconds = 0;  // since the start
    bool highVoltageOn = false;
    double volts = 0;
    double gainRange = 0;
    double gainFactor = 0;
    double exposure = 0;  // milliseconds
    int32_t averaging = 0;
    double value = 0;  // the channel's reading
    int32_t status = 0;
    std::string error;  // a call the layer refused, empty when every call succeeded
};

class LiveDetector {
public:
    // Opens the device; a detector that cannot be opened leaves the live view
    // without one, with the reason shown on the page.
    LiveDetector(const std::string& layerDirectory, uint32_t device, int32_t channel, double readsPerSecond);
    ~LiveDetector();
    void start();
    void stop();

    bool available() const { return detector_ != nullptr; }
    // Set-points with the checks of kxhost detector; HostError (bad argument)
    // for a value out of range, LayerError for a call the layer refuses.
    void apply(DetectorSettings settings);
    nlohmann::json state(bool withLog) const;
    std::string csv() const;

private:
    void run();
    DetectorReading read();

    uint32_t device_;
    int32_t channel_;
    double readsPerSecond_;
    std::string name_;
    std::string unavailable_;
    DetectorLayer layer_;
    std::unique_ptr<Detector> detector_;
    mutable std::mutex callMutex_;  // one layer call at a time
    mutable std::mutex logMutex_;
    std::deque<DetectorReading> log_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace kxhost
