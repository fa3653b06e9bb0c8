// The instrument simulator of an installed kxhost. Installed, it lives in
// <layers>/kx/simulator, where no library search finds it: under the
// vendor's own file name anywhere a host looks, it would be driven in place
// of the camera (or replace the vendor's file). kxhost hands it to the
// detector layer by loading it first: the layer's search by the bare name
// then finds the library already loaded under that name. In the build tree
// the simulator sits beside the layer, which finds it by itself.
#pragma once

#include <string>

namespace kxhost {

enum class SimulatorUse {
    WhenNoInstrument,  // only when the layer would find no instrument library at all
    Only,              // the simulator or nothing (the demo, which switches high voltage on)
};

// Where kxhost keeps the simulator for the layer at layerPath.
std::string installedSimulatorPath(const std::string& layerPath);

// Loads the installed simulator for the detector layer at layerPath when the
// use asks for it. Returns its path when the layer will drive it because
// kxhost loaded it, empty when the layer finds its instrument library by
// itself. HostError (layer missing) when use is Only and the layer would
// drive another library, or when the simulator does not load.
std::string supplyInstrumentSimulator(const std::string& layerPath, SimulatorUse use);

}  // namespace kxhost
