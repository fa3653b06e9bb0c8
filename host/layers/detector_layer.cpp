/*
 * Binds the detector layer at run time and wraps one of its devices as an object.
 * loadDetectorLayer opens the library and resolves the entries needed to count, identify and
 * create devices; a Detector then creates its device and keeps the handle that its later calls
 * pass. The other entry points are looked up at each call, so a library without one of them still
 * loads and serves the rest. Result codes go through checkLayerResult, except where a method hands
 * the code back or the missing instrument gets a longer explanation.
 */
#include "detector_layer.h"

#include <array>

#include "host_error.h"

namespace kxhost {

namespace {

// SPDCreate stores the handle it was given with this bit set; later calls must pass that key.
constexpr uint32_t kStoredHandleBit = 0x8000;

}  // namespace

// An absent entry point ends with the same exit status as a layer that does not load at all.
void throwMissingEntry(const std::string& path, const char* name)
{
    throw HostError(kExitLayerMissing, path + " does not export " + name);
}

DetectorLayer loadDetectorLayer(const std::string& directory)
{
    DetectorLayer layer;
    layer.path = directory + "/" + layerFileName("sensorlink");
    layer.library = std::make_shared<Layer>(layer.path);
    // Checked before any lookup, so that a library that failed to load is reported with the
    // loader's own message and not as a missing entry point.
    if (!layer.library->loaded())
        throw HostError(kExitLayerMissing, "cannot load the detector layer: " + layer.library->error());
    layer.getDeviceCount = layer.require<GetDeviceCountFn>("GetDeviceCount");
    layer.getDeviceId = layer.require<GetDeviceIdFn>("GetDeviceID");
    layer.create = layer.require<spd::CreateFn>("SPDCreate");
    return layer;
}

namespace {

// 10005 covers both a missing instrument library and one that finds no
// read-out system: kxhost looks where the layer looks to tell them apart.
[[noreturn]] void explainNoInstrument(const std::string& layerPath, const std::string& call, uint32_t deviceNumber)
{
    // Used for both places the library can come from: there it loaded, so the fault lies with the
    // read-out system, and the error is a LayerError carrying the layer's code. A library that
    // does not load gives a HostError with kExitLayerMissing instead.
    const std::string shortfall = " finds no usable read-out system for device " + std::to_string(deviceNumber) +
                                  " (device n is the n-th that opens and reads, in port order)";
    const std::string result = describeLayerResult(call, KXE_NO_INSTRUMENT);
    // The bare name has no slash, which makes dlopen search the system's library path; beside has
    // one, so exactly that file is opened.
    const std::string name = layerFileName("ARC_Instrument");
    // Keeps the directory with its slash: /opt/kx/lib/libsensorlink.so gives
    // /opt/kx/lib/libARC_Instrument.so.
    const std::string beside = layerPath.substr(0, layerPath.find_last_of("/\\") + 1) + name;
    // A file here settles the matter: both outcomes below throw, so the system's search path is
    // tried only when there is none.
    if (fileExists(beside)) {
        // A file the loader refuses (not a shared object, another architecture) is not an instrument library.
        const Layer besideLayer(beside);
        if (!besideLayer.loaded())
            throw HostError(kExitLayerMissing,
                            result + ": the instrument library " + beside + " does not load: " + besideLayer.error());
        throw LayerError(KXE_NO_INSTRUMENT, result + ": the instrument library " + beside + shortfall);
    }
    // The layer's second place is the system's own search; a library found there stays loaded, as the layer keeps it.
    static const Layer systemWide(name);
    const std::string simulator = installedSimulatorPath(layerPath);
    const std::string simulatorHint =
        fileExists(simulator) ? " (the instrument simulator " + simulator + " did not load either)" : "";
    // systemWide is constructed once per process, so a later failure reports the outcome of the
    // first search.
    if (!systemWide.loaded())
        throw HostError(kExitLayerMissing, result + ": the instrument library is missing: tried " + beside + " and " +
                                               name + " on the system's library search path" + simulatorHint);
    throw LayerError(KXE_NO_INSTRUMENT, result + ": the instrument library " + name +
                                            " from the system's search path (none at " + beside + ")" + shortfall);
}

}  // namespace

Detector::Detector(const DetectorLayer& layer, uint32_t deviceNumber, SimulatorUse use) : layer_(layer)
{
    // Has to come before SPDCreate, the call whose result shows whether an instrument was found.
    simulator_ = supplyInstrumentSimulator(layer_.path, use);
    const std::string call = "SPDCreate " + std::to_string(deviceNumber);
    const KxeErrorCode rc = layer_.create(deviceNumber);
    // Singled out before the general check, which would report the code without saying which
    // library was tried. explainNoInstrument does not return.
    if (rc == KXE_NO_INSTRUMENT) explainNoInstrument(layer_.path, call, deviceNumber);
    checkLayerResult(call, rc);
    // Device 1 is addressed as 0x8001 from here on. A constructor that throws earlier never
    // reaches this line, and its destructor does not run, so SPDDelete is not called for a device
    // that was not created.
    handle_ = deviceNumber | kStoredHandleBit;
}

Detector::~Detector()
{
    // A destructor must not throw, so a library without SPDDelete is passed over silently and the
    // call's result is dropped.
    if (const auto forget = layer_.library->entry<spd::DeleteFn>("SPDDelete")) forget(handle_);
}

void Detector::setHighVoltage(int32_t detector, bool on, double volts)
{
    const auto fn = layer_.require<spd::SetHvFn>("SPDSetHV");
    checkLayerResult("SPDSetHV", fn(handle_, detector, on ? 1 : 0, volts));
}

void Detector::highVoltage(int32_t detector, bool& on, double& volts)
{
    const auto fn = layer_.require<spd::GetHvFn>("SPDGetHV");
    // The layer writes a byte, not a bool; any value other than zero counts as on. The caller's
    // flag is assigned only after the result has been checked.
    uint8_t flag = 0;
    checkLayerResult("SPDGetHV", fn(handle_, detector, &flag, &volts));
    on = flag != 0;
}

void Detector::setGainRange(int32_t detector, double range)
{
    const auto fn = layer_.require<spd::SetGainFn>("SPDSetGain");
    checkLayerResult("SPDSetGain", fn(handle_, detector, range));
}

void Detector::gainRange(int32_t detector, double& range, double& factor)
{
    const auto fn = layer_.require<spd::GetGainFn>("SPDGetGain");
    checkLayerResult("SPDGetGain", fn(handle_, detector, &range, &factor));
}

void Detector::setExposure(double milliseconds)
{
    const auto fn = layer_.require<spd::SetExposureFn>("SPDSetExposure");
    checkLayerResult("SPDSetExposure", fn(handle_, milliseconds));
}

double Detector::exposure()
{
    const auto fn = layer_.require<spd::GetExposureFn>("SPDGetExposure");
    double milliseconds = 0;
    checkLayerResult("SPDGetExposure", fn(handle_, &milliseconds));
    return milliseconds;
}

void Detector::setAveraging(int32_t count)
{
    const auto fn = layer_.require<spd::SetAveragingFn>("SPDSetNumAvgRds");
    checkLayerResult("SPDSetNumAvgRds", fn(handle_, count));
}

int32_t Detector::averaging()
{
    const auto fn = layer_.require<spd::GetAveragingFn>("SPDGetNumAvgRds");
    int32_t count = 0;
    checkLayerResult("SPDGetNumAvgRds", fn(handle_, &count));
    return count;
}

void Detector::setType(int32_t detector, int32_t type, bool bipolar)
{
    const auto fn = layer_.require<spd::SetTypeFn>("SPDSetDetType");
    checkLayerResult("SPDSetDetType", fn(handle_, detector, type, bipolar ? 1 : 0));
}

void Detector::type(int32_t detector, int32_t& type, bool& bipolar)
{
    const auto fn = layer_.require<spd::GetTypeFn>("SPDGetDetType");
    uint8_t flag = 0;
    checkLayerResult("SPDGetDetType", fn(handle_, detector, &type, &flag));
    bipolar = flag != 0;
}

double Detector::read(int32_t detector, int32_t& status)
{
    const auto fn = layer_.require<spd::ReadFn>("SPDRead");
    double value = 0;
    // Cleared first, so that the caller does not see an earlier reading's status if the layer
    // writes none.
    status = 0;
    checkLayerResult("SPDRead", fn(handle_, detector, &value, &status));
    return value;
}

int32_t Detector::readAll(int32_t a, int32_t b, int32_t c)
{
    const auto fn = layer_.require<spd::ReadAllFn>("SPDReadAll");
    int32_t status = 0;
    checkLayerResult("SPDReadAll", fn(handle_, a, b, c, &status));
    return status;
}

std::string Detector::serialNumber()
{
    const auto fn = layer_.require<spd::GetSerialFn>("SPDGetSerialNum");
    // The layer does not bound the text; this is far more than any serial number needs.
    std::array<char, 1024> text{};
    checkLayerResult("SPDGetSerialNum", fn(handle_, text.data()));
    // Ends the text inside the array whatever the layer wrote there; the returned string stops at
    // the first zero and has at most 1023 characters.
    text.back() = '\0';
    return text.data();
}

// Hands the layer's code back unchecked, so the caller decides what a refused variable number
// means; info should be used only after looking at that code.
KxeErrorCode Detector::variableInfo(int32_t variable, VariableInfo& info)
{
    const auto fn = layer_.require<spd::GetVariableInfoFn>("SPDGetVariableInfo");
    info = VariableInfo{};
    return fn(handle_, variable, &info);
}

void Detector::setVariable(int32_t variable, double value)
{
    const auto fn = layer_.require<spd::SetVariableFn>("SPDSetVariable");
    // The variable's number goes into the call's name, so an error tells which variable was
    // refused.
    checkLayerResult("SPDSetVariable " + std::to_string(variable), fn(handle_, variable, value));
}

double Detector::variable(int32_t variable)
{
    const auto fn = layer_.require<spd::GetVariableFn>("SPDGetVariable");
    double value = 0;
    checkLayerResult("SPDGetVariable " + std::to_string(variable), fn(handle_, variable, &value));
    return value;
}

}  // namespace kxhost
