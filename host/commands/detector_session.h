// Opening a configured detector by its number, after checking that the
// configuration names it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "detector_layer.h"

namespace kxhost {

// Refuses a device number outside 1 to 16 (bad argument), before any layer call.
void checkDeviceNumber(uint32_t number);

// The configured name of device number. When it is not configured: a bad
// file when the configuration file is missing, empty or damaged for it (the
// message names the file and the cause), a bad argument when the file
// configures fewer devices.
std::string configuredDetectorName(const DetectorLayer& layer, const std::string& layerDirectory, uint32_t number);

// Set-points of a detector channel; an empty or absent field leaves that setting as it is.
struct DetectorSettings {
    int32_t channel = 1;      // channels count from 1; detector 0 is the read-out system itself
    std::string highVoltage;  // "on", "off" or empty
    std::optional<double> volts;
    std::optional<double> gain;
    std::optional<double> exposure;
    std::optional<int32_t> average;
    std::optional<int32_t> type;
    std::string polarity;  // "bipolar", "unipolar" or empty
};

// Refuses (bad argument) what the layer would pass on unchecked: channel 0
// and negative voltages, before any layer call.
void checkDetectorSettings(const DetectorSettings& settings);

// Applies settings to detector (device number device, for messages):
// exposure and averaging are checked against the ranges the detector
// describes through its variables before anything is set, and a voltage the
// detector does not take is reported (bad argument) with the switch left as
// it was. LayerError when the layer refuses a call.
void applyDetectorSettings(Detector& detector, const DetectorSettings& settings, uint32_t device);

// One line per variable: number, name, value, default, range, or why it failed.
void printVariable(Detector& detector, int32_t variable);

}  // namespace kxhost
