// Start-up when the process loads the shared object: the slots start free.
// When a host unloads the layer (dlclose) with instances alive, their copies
// are released with the table, so unloading and loading again leaks nothing.
#include <pthread.h>

#include "api/math_instance.h"

namespace {

// A child of fork has only the forking thread, which is not inside the
// layer: the holds of calls that other threads had in progress are given up,
// so the child can use (and delete) those instances.
void afterForkInChild() noexcept { kx::clearBusyFlags(); }

[[gnu::constructor]] void attachLayer() noexcept
{
    kx::clearInUseFlags();
    pthread_atfork(nullptr, nullptr, afterForkInChild);
}

[[gnu::destructor]] void detachLayer() noexcept { kx::releaseAllInstances(); }

}  // namespace
