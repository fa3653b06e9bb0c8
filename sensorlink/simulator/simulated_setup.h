// The simulated instrument set-up: read-out systems on ports, each with a
// few detectors, read from arc_simulator.ini beside the library at first use.
#pragma once

#include <cstdint>

namespace arcsim {

inline constexpr int32_t kMaxReadouts = 8;
inline constexpr int32_t kMaxDetectors = 4;
inline constexpr int32_t kRangeCount = 4;  // gain ranges 0 to 3, each ten times the last
inline constexpr int32_t kMinIntegrationMs = 1;
inline constexpr int32_t kMaxIntegrationMs = 65535;
inline constexpr int32_t kMinAveragedReads = 1;
inline constexpr int32_t kMaxAveragedReads = 65000;

struct SimulatedDetector {
    bool highVoltageOn = false;
    int32_t volts = 0;
    int32_t range = 0;
    int32_t type = 1;
    bool bipolar = false;
};

struct SimulatedReadout {
    // From the configuration file.
    char model[64] = {};
    char serial[64] = {};
    int32_t detectorCount = 1;
    double signal = 1000.0;  // counts at full high voltage, range 0, 100 ms
    double dark = 5.0;       // counts at range 0, 100 ms, whatever the voltage
    int32_t maxVolts = 1500;
    bool opens = true;     // false: the port fails to open
    bool responds = true;  // false: detector 0 does not read, the readout is skipped
    bool bipolarCapable = true;

    // Kept state.
    bool opened = false;
    int32_t integrationMs = 100;
    int32_t averagedReads = 1;
    SimulatedDetector detectors[kMaxDetectors];
    uint32_t noiseState = 1;
};

struct SimulatedSetup {
    SimulatedReadout readouts[kMaxReadouts];
    int32_t readoutCount = 0;
    bool searched = false;  // ports count only after ARC_Search_For_Inst
};

// The set-up, loaded from the configuration file at the first call.
SimulatedSetup& setup();

// The opened readout of an instrument reference (port + 1), or null.
SimulatedReadout* openedReadout(int32_t reference);

// Detector 1 to detectorCount of the readout, or null.
SimulatedDetector* detectorOf(SimulatedReadout& readout, int32_t detector);

}  // namespace arcsim
