// Start-up when the process loads the shared object: the slots start free.
// When a host unloads the layer (dlclose) with instances alive, their copies
// are released with the table, so unloading and loading again leaks nothing.
#include "api/math_instance.h"

namespace {

[[gnu::constructor]] void attachLayer() noexcept { kx::clearInUseFlags(); }

[[gnu::destructor]] void detachLayer() noexcept { kx::releaseAllInstances(); }

}  // namespace
