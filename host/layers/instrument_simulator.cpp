#include "instrument_simulator.h"

#include <memory>

#include "host_error.h"
#include "layer_loader.h"

namespace kxhost {

namespace {

std::string directoryOf(const std::string& path) { return path.substr(0, path.find_last_of("/\\")); }

}  // namespace

std::string installedSimulatorPath(const std::string& layerPath)
{
    return directoryOf(layerPath) + "/kx/simulator/" + layerFileName("ARC_Instrument");
}

std::string supplyInstrumentSimulator(const std::string& layerPath, SimulatorUse use)
{
    const std::string name = layerFileName("ARC_Instrument");
    const std::string beside = directoryOf(layerPath) + "/" + name;
    const std::string simulator = installedSimulatorPath(layerPath);
    // The build tree, or an install without kxhost: the layer's own search decides.
    if (!fileExists(simulator)) return {};
    if (fileExists(beside)) {
        if (use == SimulatorUse::Only)
            throw HostError(kExitLayerMissing, "the detector layer would drive " + beside +
                                                   ", not the instrument simulator " + simulator +
                                                   ": the demo drives only the simulator");
        return {};
    }
    // Libraries stay loaded, as the layer keeps the one it binds: the layer's
    // own search by the bare name finds the one loaded here.
    static std::unique_ptr<Layer> systemWide;
    static std::unique_ptr<Layer> loaded;
    if (loaded) return simulator;
    if (use == SimulatorUse::WhenNoInstrument) {
        if (!systemWide) systemWide = std::make_unique<Layer>(name);
        if (systemWide->loaded()) return {};
    }
    loaded = std::make_unique<Layer>(simulator);
    if (!loaded->loaded()) {
        const std::string error = loaded->error();
        loaded.reset();
        throw HostError(kExitLayerMissing, "cannot load the instrument simulator: " + error);
    }
    return simulator;
}

}  // namespace kxhost
