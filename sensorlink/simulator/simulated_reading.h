// What a simulated detector reads under its present settings.
#pragma once

#include "simulator/simulated_setup.h"

namespace arcsim {

// dark + signal x (volts / maxVolts)^4 with the high voltage on, scaled by
// the integration time (per 100 ms) and 10^range, plus a little noise that
// shrinks with the square root of the averaged reads. Unipolar detectors
// read no value below 0.
double simulatedReading(SimulatedReadout& readout, const SimulatedDetector& detector);

// The range factor the instrument reports: 10^range - 1 (the layer adds 1).
int32_t rangeFactor(int32_t range);

}  // namespace arcsim
