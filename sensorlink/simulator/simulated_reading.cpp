/*
 * Computes a detector's counts from its readout's settings and adds noise. Each reading advances
 * the noise state that the readout's detectors share, so the order of reads affects the values.
 */
#include "simulator/simulated_reading.h"

#include <cmath>

namespace arcsim {
namespace {

// A small deterministic generator: the same set-up reads the same sequence.
double nextNoise(SimulatedReadout& readout)
{
    // The state must start nonzero: shifts and XORs would keep a zero at zero.
    uint32_t x = readout.noiseState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    readout.noiseState = x;
    return static_cast<double>(x) / 4294967295.0 - 0.5;  // -0.5 to 0.5
}

double rangeGain(int32_t range) { return std::pow(10.0, range); }

}  // namespace

double simulatedReading(SimulatedReadout& readout, const SimulatedDetector& detector)
{
    const double voltageShare = static_cast<double>(detector.volts) / readout.maxVolts;
    // At 750 of 1500 volts the share is 0.5, so a signal of 1000 gives 62.5.
    const double light = detector.highVoltageOn ? readout.signal * std::pow(voltageShare, 4.0) : 0.0;
    const double counts = (readout.dark + light) * (readout.integrationMs / 100.0) * rangeGain(detector.range);
    const double noise = 0.002 * (counts + 1.0) * nextNoise(readout) / std::sqrt(readout.averagedReads);
    const double value = counts + noise;
    return (!detector.bipolar && value < 0.0) ? 0.0 : value;
}

int32_t rangeFactor(int32_t range) { return static_cast<int32_t>(rangeGain(range)) - 1; }

}  // namespace arcsim
