#include "config/layer_lock.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace kx {
namespace {

std::mutex gLayer;

#if !defined(_WIN32)
// A fork copies only the forking thread: taken across the fork, the lock is
// free in parent and child alike afterwards, and no call is half done in the
// child. (Registered by the layer, so unregistered when it is unloaded.)
void takeForFork() noexcept { gLayer.lock(); }
void giveBackAfterFork() noexcept { gLayer.unlock(); }

[[gnu::constructor]] void registerForkHandlers() noexcept
{
    pthread_atfork(takeForFork, giveBackAfterFork, giveBackAfterFork);
}
#endif

}  // namespace

std::unique_lock<std::mutex> lockLayer() { return std::unique_lock<std::mutex>(gLayer); }

}  // namespace kx
