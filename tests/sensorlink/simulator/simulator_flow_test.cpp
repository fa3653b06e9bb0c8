// The instrument simulator driven through the layer, as a host developer
// would use it: the set-up as built, a whole detector flow, and the port
// failures its file can simulate.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "instrument/instrument_names.h"
#include "layer_scenario.h"

using namespace sltest;

namespace {

// The handles these tests expect are 0x8000 plus the device number, so SPDCreate(1) opens 0x8001
// and SPDCreate(2) opens 0x8002.
constexpr uint32_t kDevice1 = 0x8001;

double readDetector(const Layer& layer, uint32_t handle, int32_t detector)
{
    // Neither start value can pass for a good reading: a call that succeeds without writing its
    // outputs leaves status at 99 and fails the check below.
    double value = -1.0;
    int32_t status = 99;
    EXPECT_EQ(layer.SPDRead(handle, detector, &value, &status), KXE_SUCCESS);
    EXPECT_EQ(status, 0) << "detector " << detector;
    return value;
}

std::string serialOf(const Layer& layer, uint32_t handle)
{
    // Zeroed, so a call that writes nothing yields an empty string, which matches no expected
    // serial number.
    char text[128] = {};
    EXPECT_EQ(layer.SPDGetSerialNum(handle, text), KXE_SUCCESS);
    return text;
}

// Within the simulator's noise of a tenth of a percent.
void expectAbout(double value, double expected) { EXPECT_NEAR(value, expected, 0.01 * expected + 0.01); }

TEST(Simulator, ExportsEveryNameTheLayerBinds)
{
    void* library = openLibrary(builtFile(SL_SIMULATOR_FILE));
    ASSERT_NE(library, nullptr);
    // EXPECT rather than ASSERT, so one run lists every missing name instead of stopping at the
    // first.
    for (const kx::InstrumentName& name : kx::kInstrumentNames)
        EXPECT_NE(librarySymbol(library, name.name), nullptr) << name.name;
}

TEST(Simulator, AsBuiltOffersTheTwoConfiguredDetectors)
{
    // This scenario has no directory of its own: it opens the layer where the build put it, so
    // loadLayer does not fit and the entry points are bound here by hand.
    inFreshProcess([] {
        void* library = openLibrary(builtFile(SL_BUILT_LAYER_FILE));
        ASSERT_NE(library, nullptr);
        Layer layer;
#define SL_RESOLVE(name) layer.name = reinterpret_cast<decltype(&::name)>(librarySymbol(library, #name));
        SL_ENTRY_POINTS(SL_RESOLVE)
#undef SL_RESOLVE
        uint32_t count = 0;
        // Asked before any SPDCreate, so the count of 2 cannot come from devices already opened.
        EXPECT_EQ(layer.GetDeviceCount(&count), KXE_SUCCESS);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(layer.SPDCreate(1), KXE_SUCCESS);
        EXPECT_EQ(layer.SPDCreate(2), KXE_SUCCESS);
        EXPECT_EQ(layer.SPDCreate(3), KXE_NO_INSTRUMENT);
        EXPECT_EQ(serialOf(layer, 0x8001), "SIM-1001");
        EXPECT_EQ(serialOf(layer, 0x8002), "SIM-1002");
    });
}

TEST(Simulator, ReadingsFollowTheSettings)
{
    ScenarioDirectory directory(Instrument::Simulator);
    // The expected readings below are built from these numbers: Dark=10 alone while the voltage is
    // off, and 10 + 1000 = 1010 at 1500 V.
    directory.writeFile("arc_simulator.ini", "[ReadOut1]\nSerial=SIM-A\nDetectors=2\nSignal=1000\nDark=10\n");
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        ASSERT_EQ(layer.SPDCreate(1), KXE_SUCCESS);
        EXPECT_EQ(serialOf(layer, kDevice1), "SIM-A");

        // Starts at 9 and -1.0 so that the expected 0 and 0.0 must have been written by the call.
        uint8_t on = 9;
        double volts = -1.0;
        EXPECT_EQ(layer.SPDGetHV(kDevice1, 1, &on, &volts), KXE_SUCCESS);
        EXPECT_EQ(on, 0);
        EXPECT_EQ(volts, 0.0);
        expectAbout(readDetector(layer, kDevice1, 1), 10.0);  // dark only

        EXPECT_EQ(layer.SPDSetHV(kDevice1, 1, 1, 1500.0), KXE_SUCCESS);
        expectAbout(readDetector(layer, kDevice1, 1), 1010.0);
        expectAbout(readDetector(layer, kDevice1, 2), 10.0);  // detector 2 keeps its own voltage
        // The fraction of a volt is dropped, not rounded: 750.9 reads back as 750.0, where
        // rounding would give 751.
        EXPECT_EQ(layer.SPDSetHV(kDevice1, 1, 1, 750.9), KXE_SUCCESS);
        EXPECT_EQ(layer.SPDGetHV(kDevice1, 1, &on, &volts), KXE_SUCCESS);
        EXPECT_EQ(on, 1);
        EXPECT_EQ(volts, 750.0);
        // The signal grows with the fourth power of the voltage relative to 1500 V: 750 / 1500 =
        // 0.5, and 0.5 to the fourth is 0.0625. That leaves 62.5 of the signal, and 72.5 with the
        // dark part, which the voltage does not scale.
        expectAbout(readDetector(layer, kDevice1, 1), 10.0 + 1000.0 * 0.0625);

        EXPECT_EQ(layer.SPDSetGain(kDevice1, 1, 2.0), KXE_SUCCESS);
        double range = 0.0;
        double factor = 0.0;
        EXPECT_EQ(layer.SPDGetGain(kDevice1, 1, &range, &factor), KXE_SUCCESS);
        EXPECT_EQ(range, 2.0);
        EXPECT_EQ(factor, 100.0);
        EXPECT_EQ(layer.SPDSetExposure(kDevice1, 200.0), KXE_SUCCESS);
        // Gain and exposure multiply the whole reading, dark part included. Range 2.0 brings the
        // factor 100 and the exposure of 200 a factor of 2, so 72.5 becomes 14500.
        expectAbout(readDetector(layer, kDevice1, 1), 72.5 * 100.0 * 2.0);

        // Each setting is written through one entry point and read through another: variable 1
        // comes back from SPDGetNumAvgRds, and the exposure set above comes back as variable 2.
        // Both paths must reach the same stored value.
        EXPECT_EQ(layer.SPDSetVariable(kDevice1, 1, 4.0), KXE_SUCCESS);
        int32_t averaged = 0;
        double milliseconds = 0.0;
        EXPECT_EQ(layer.SPDGetNumAvgRds(kDevice1, &averaged), KXE_SUCCESS);
        EXPECT_EQ(layer.SPDGetVariable(kDevice1, 2, &milliseconds), KXE_SUCCESS);
        EXPECT_EQ(averaged, 4);
        EXPECT_EQ(milliseconds, 200.0);

        EXPECT_EQ(layer.SPDSetDetType(kDevice1, 1, 2, 1), KXE_SUCCESS);
        int32_t type = 0;
        uint8_t bipolar = 0;
        EXPECT_EQ(layer.SPDGetDetType(kDevice1, 1, &type, &bipolar), KXE_SUCCESS);
        EXPECT_EQ(type, 2);
        EXPECT_EQ(bipolar, 1);
    });
}

TEST(Simulator, RefusesWhatAReadoutWouldRefuse)
{
    ScenarioDirectory directory(Instrument::Simulator);
    // Two detectors make 3 the first invalid number, and Bipolar=0 is what makes the bipolar
    // request below fail; the previous test leaves the key out and the same kind of request
    // succeeds.
    directory.writeFile("arc_simulator.ini", "[ReadOut1]\nDetectors=2\nBipolar=0\n");
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        ASSERT_EQ(layer.SPDCreate(1), KXE_SUCCESS);
        EXPECT_EQ(layer.SPDSetHV(kDevice1, 3, 1, 1000.0), KXE_DETECTOR_NOT_VALID);
        double value = 0.0;
        int32_t status = 0;
        // A read of an invalid detector is refused differently from SPDSetHV: the call itself
        // succeeds and the refusal is in the status, so a host has to check both.
        EXPECT_EQ(layer.SPDRead(kDevice1, 3, &value, &status), KXE_SUCCESS);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(layer.SPDSetExposure(kDevice1, 0.0), KXE_INSTRUMENT_CALL_FAILED);
        EXPECT_EQ(layer.SPDSetNumAvgRds(kDevice1, 70000), KXE_INSTRUMENT_CALL_FAILED);
        EXPECT_EQ(layer.SPDSetGain(kDevice1, 1, 4.0), KXE_INSTRUMENT_CALL_FAILED);
        EXPECT_EQ(layer.SPDSetDetType(kDevice1, 1, 1, 1), KXE_BIPOLAR_NOT_SET);
        // Starts at 5 so that the expected 0 must have been written.
        int32_t readAllStatus = 5;
        EXPECT_EQ(layer.SPDReadAll(kDevice1, 0, 0, 0, &readAllStatus), KXE_SUCCESS);
        EXPECT_EQ(readAllStatus, 0);
    });
}

TEST(Simulator, SimulatesPortsThatFail)
{
    ScenarioDirectory directory(Instrument::Simulator);
    // One port that cannot be opened, one that opens but does not answer, and a working one placed
    // last, so that reaching it means passing over both failures.
    directory.writeFile("arc_simulator.ini",
                        "[ReadOut1]\nSerial=closed\nOpens=0\n[ReadOut2]\nSerial=silent\nResponds=0\n"
                        "[ReadOut3]\nSerial=good\n");
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        // Device numbers count the readouts that work, not the sections of the file: device 1 is
        // the readout of [ReadOut3].
        EXPECT_EQ(layer.SPDCreate(1), KXE_SUCCESS);
        EXPECT_EQ(serialOf(layer, kDevice1), "good");
        // No working readout is left for device 2, but ports did fail, so the error differs from
        // the KXE_NO_INSTRUMENT given when the simulator simply has no further readout.
        EXPECT_EQ(layer.SPDCreate(2), KXE_READOUT_NOT_OPENED);
    });
}

TEST(Simulator, WithoutItsFileSimulatesOneReadout)
{
    ScenarioDirectory directory(Instrument::Simulator);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        EXPECT_EQ(layer.SPDCreate(1), KXE_SUCCESS);
        EXPECT_EQ(serialOf(layer, kDevice1), "SIM-1001");
        // The default sensorlink.ini of the directory names two devices, so this refusal comes
        // from the simulator's single readout and not from the layer's configuration.
        EXPECT_EQ(layer.SPDCreate(2), KXE_NO_INSTRUMENT);
    });
}

TEST(Simulator, AFileWithoutReadoutsHasNoPorts)
{
    ScenarioDirectory directory(Instrument::Simulator);
    // A file that exists but has no readout section means no ports; the single default readout of
    // the previous test appears only when the file is absent.
    directory.writeFile("arc_simulator.ini", "; nothing attached\n");
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        EXPECT_EQ(layer.SPDCreate(1), KXE_NO_INSTRUMENT);
    });
}

}  // namespace
