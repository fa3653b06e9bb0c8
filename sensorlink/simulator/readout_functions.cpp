// The instrument functions the detector layer calls, answered by the
// simulated set-up. Conventions of the instrument library: nonzero is
// success, except ARC_Det_Read, ARC_Det_ReadAll and the text functions,
// which answer 0 for success; value getters answer the value itself.
#include <cstddef>
#include <cstdio>

#include "instrument/instrument_functions.h"
#include "kx_common.h"
#include "simulator/simulated_reading.h"
#include "simulator/simulated_setup.h"

using namespace arcsim;

namespace {

constexpr int32_t kYes = 1;
constexpr int32_t kNo = 0;
constexpr int32_t kReadOk = 0;
constexpr int32_t kReadFailed = -1;
constexpr int32_t kTextOk = 0;
constexpr int32_t kTextFailed = 1;

// The layer hands over 128-byte buffers for these texts.
constexpr std::size_t kTextCapacity = 128;

// Runs body on an opened readout's detector, or answers kNo.
template <class Body>
int32_t onDetector(int32_t reference, int32_t detector, Body body)
{
    // Both lookups come before body, so the lambdas below need no null checks. The same 0 answers
    // an unopened readout, a bad detector number and a value that body itself refuses.
    SimulatedReadout* readout = openedReadout(reference);
    if (readout == nullptr) return kNo;
    SimulatedDetector* d = detectorOf(*readout, detector);
    return d != nullptr ? body(*readout, *d) : kNo;
}

int32_t copyModelOrSerial(int32_t reference, bool serial, char* text)
{
    const SimulatedReadout* readout = openedReadout(reference);
    if (readout == nullptr) return kTextFailed;
    // The caller's buffer must have room for 128 characters. The stored model and serial hold at
    // most 63 and a zero, so they are copied whole.
    std::snprintf(text, kTextCapacity, "%s", serial ? readout->serial : readout->model);
    return kTextOk;
}

}  // namespace

extern "C" {

KX_API int32_t ARC_Ver(int32_t* major, int32_t* minor, int32_t* build)
{
    *major = 1;
    *minor = 0;
    *build = 0;
    return kYes;
}

KX_API int32_t ARC_get_Num_Found_Inst_Ports(void)
{
    const SimulatedSetup& s = setup();
    // Before ARC_Search_For_Inst has run the count is 0, even though setup() has already loaded
    // the readouts.
    return s.searched ? s.readoutCount : 0;
}

KX_API int32_t ARC_Search_For_Inst(int32_t* portCount)
{
    SimulatedSetup& s = setup();
    // The flag stays set from here on and only affects the count above; ARC_Open_ReadOut does not
    // look at it.
    s.searched = true;
    *portCount = s.readoutCount;
    return kYes;
}

KX_API int32_t ARC_Open_ReadOut(int32_t port, int32_t* reference, int32_t* extra1, int32_t* extra2)
{
    SimulatedSetup& s = setup();
    // The range test must come first, as it guards the array index in the opens test. On a refusal
    // the three outputs are left unwritten.
    if (port < 0 || port >= s.readoutCount || !s.readouts[port].opens) return kNo;
    SimulatedReadout& readout = s.readouts[port];
    // Opening again only sets the flag again: integration time, averaging and detector settings
    // stay as they were. The reference is port + 1, so port 0 gives 1 and 0 is never a valid
    // reference.
    readout.opened = true;
    *reference = port + 1;
    *extra1 = readout.detectorCount;
    *extra2 = 0;
    return kYes;
}

KX_API int32_t ARC_get_ReadOut_Model_CString(int32_t reference, char* text)
{
    return copyModelOrSerial(reference, false, text);
}

KX_API int32_t ARC_get_ReadOut_Serial_CString(int32_t reference, char* text)
{
    return copyModelOrSerial(reference, true, text);
}

KX_API int32_t ARC_Valid_ReadOut_Enum(int32_t reference) { return openedReadout(reference) != nullptr ? kYes : kNo; }

// The value is zeroed before any check, so a failed read, like the probe of detector 0, leaves 0
// rather than the caller's old number.
KX_API int32_t ARC_Det_Read(int32_t reference, int32_t detector, double* value)
{
    *value = 0.0;
    SimulatedReadout* readout = openedReadout(reference);
    if (readout == nullptr || !readout->responds) return kReadFailed;
    // Detector 0 is the readout itself: it reads 0 when the readout answers.
    if (detector == 0) return kReadOk;
    const SimulatedDetector* d = detectorOf(*readout, detector);
    if (d == nullptr) return kReadFailed;
    *value = simulatedReading(*readout, *d);
    return kReadOk;
}

KX_API int32_t ARC_Det_ReadAll(int32_t reference, int32_t /*value1*/, int32_t /*value2*/, int32_t /*value3*/)
{
    // Reads every detector once; the three values are not used by the simulator.
    SimulatedReadout* readout = openedReadout(reference);
    if (readout == nullptr || !readout->responds) return kReadFailed;
    // The readings are dropped, but each one moves the readout's shared noise state on: with three
    // detectors, the next ARC_Det_Read gets the fourth noise number from here, not the first.
    // detectorOf cannot give null, as the loop stays within 1 to detectorCount.
    for (int32_t detector = 1; detector <= readout->detectorCount; ++detector)
        simulatedReading(*readout, *detectorOf(*readout, detector));
    return kReadOk;
}

KX_API int32_t ARC_Valid_Det_Num(int32_t reference, int32_t detector)
{
    return onDetector(reference, detector, [](SimulatedReadout&, SimulatedDetector&) { return kYes; });
}

KX_API int32_t ARC_set_Det_HV_on(int32_t reference, int32_t detector)
{
    return onDetector(reference, detector, [](SimulatedReadout&, SimulatedDetector& d) {
        d.highVoltageOn = true;
        return kYes;
    });
}

KX_API int32_t ARC_set_Det_HV_off(int32_t reference, int32_t detector)
{
    return onDetector(reference, detector, [](SimulatedReadout&, SimulatedDetector& d) {
        d.highVoltageOn = false;
        return kYes;
    });
}

KX_API int32_t ARC_set_Det_HV_Volts(int32_t reference, int32_t detector, int32_t volts)
{
    return onDetector(reference, detector, [volts](SimulatedReadout& r, SimulatedDetector& d) {
        // Accepted from 0 up to the readout's MaxVolts, both included, whether the high voltage is
        // on or off. With the default of 1500, 1501 is refused and the former voltage stays.
        if (volts < 0 || volts > r.maxVolts) return kNo;
        d.volts = volts;
        return kYes;
    });
}

KX_API int32_t ARC_get_Det_HVon(int32_t reference, int32_t detector)
{
    return onDetector(reference, detector,
                      [](SimulatedReadout&, SimulatedDetector& d) { return d.highVoltageOn ? kYes : kNo; });
}

KX_API int32_t ARC_get_Det_HV_Volts(int32_t reference, int32_t detector)
{
    // Answers the set voltage even while the high voltage is off.
    return onDetector(reference, detector, [](SimulatedReadout&, SimulatedDetector& d) { return d.volts; });
}

KX_API int32_t ARC_set_Det_Range(int32_t reference, int32_t detector, int32_t range)
{
    return onDetector(reference, detector, [range](SimulatedReadout&, SimulatedDetector& d) {
        // The range becomes the exponent of the gain, so 3 multiplies the counts by 1000 and 4 is
        // refused.
        if (range < 0 || range >= kRangeCount) return kNo;
        d.range = range;
        return kYes;
    });
}

KX_API int32_t ARC_get_Det_Range(int32_t reference, int32_t detector, int32_t* range)
{
    return onDetector(reference, detector, [range](SimulatedReadout&, SimulatedDetector& d) {
        *range = d.range;
        return kYes;
    });
}

KX_API int32_t ARC_get_Det_Range_Factor(int32_t reference, int32_t detector, int32_t* factor)
{
    // The factor follows from the stored range: range 2 gives 100 - 1 = 99.
    return onDetector(reference, detector, [factor](SimulatedReadout&, SimulatedDetector& d) {
        *factor = rangeFactor(d.range);
        return kYes;
    });
}

KX_API int32_t ARC_set_ReadOut_ITime_ms(int32_t reference, int32_t milliseconds)
{
    SimulatedReadout* readout = openedReadout(reference);
    // The time belongs to the readout and so applies to all of its detectors. Zero is refused,
    // which lets the getter below use 0 for an unopened readout.
    if (readout == nullptr || milliseconds < kMinIntegrationMs || milliseconds > kMaxIntegrationMs) return kNo;
    readout->integrationMs = milliseconds;
    return kYes;
}

KX_API int32_t ARC_get_ReadOut_ITime_ms(int32_t reference)
{
    const SimulatedReadout* readout = openedReadout(reference);
    return readout != nullptr ? readout->integrationMs : 0;
}

KX_API int32_t ARC_set_Det_NumAvgRead(int32_t reference, int32_t count)
{
    SimulatedReadout* readout = openedReadout(reference);
    // The count is kept per readout, not per detector. The lower limit of 1 also keeps
    // simulatedReading from dividing by the square root of 0.
    if (readout == nullptr || count < kMinAveragedReads || count > kMaxAveragedReads) return kNo;
    readout->averagedReads = count;
    return kYes;
}

KX_API int32_t ARC_get_Det_NumAvgRead(int32_t reference)
{
    const SimulatedReadout* readout = openedReadout(reference);
    return readout != nullptr ? readout->averagedReads : 0;
}

KX_API int32_t ARC_set_Det_BiPolar(int32_t reference, int32_t detector)
{
    return onDetector(reference, detector, [](SimulatedReadout& r, SimulatedDetector& d) {
        // Bipolar=0 in the configuration makes this fail and leaves the detector's mode alone;
        // going to unipolar has no such condition.
        if (!r.bipolarCapable) return kNo;
        d.bipolar = true;
        return kYes;
    });
}

KX_API int32_t ARC_set_Det_UniPolar(int32_t reference, int32_t detector)
{
    return onDetector(reference, detector, [](SimulatedReadout&, SimulatedDetector& d) {
        d.bipolar = false;
        return kYes;
    });
}

KX_API int32_t ARC_set_Det_Type(int32_t reference, int32_t detector, int32_t type)
{
    return onDetector(reference, detector, [type](SimulatedReadout&, SimulatedDetector& d) {
        // The type is only stored and reported back; simulatedReading does not use it.
        if (type != 1 && type != 2) return kNo;
        d.type = type;
        return kYes;
    });
}

KX_API int32_t ARC_get_Det_Type(int32_t reference, int32_t detector, int32_t* type)
{
    return onDetector(reference, detector, [type](SimulatedReadout&, SimulatedDetector& d) {
        *type = d.type;
        return kYes;
    });
}

KX_API int32_t ARC_get_Det_BiPolar(int32_t reference, int32_t detector)
{
    // 0 means unipolar, but also an unopened readout or a detector number out of range.
    return onDetector(reference, detector,
                      [](SimulatedReadout&, SimulatedDetector& d) { return d.bipolar ? kYes : kNo; });
}

}  // extern "C"
