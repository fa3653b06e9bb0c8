// One entry point at a time. The handle table and the instrument binding are
// process-wide and a new SPDCreate rebinds every function pointer, so two
// host threads inside the layer at once could call through a half-written
// binding or tear a table entry. Every entry point that reads or changes
// that state holds this lock for its whole call; a library call that blocks
// therefore holds up the other threads' calls too, as one host thread would.
#pragma once

#include <mutex>

namespace kx {

// The layer's lock, taken. On POSIX a fork waits until no call is inside the
// layer, so a child never starts with the lock held by a thread it lacks.
std::unique_lock<std::mutex> lockLayer();

}  // namespace kx
