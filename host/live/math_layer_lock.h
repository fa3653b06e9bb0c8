// The math layer takes no lock and allows no call while MathCreate or
// MathDelete runs on another thread; kxhost live makes math calls from its
// loop and from the server's threads (each colour image creates and deletes
// an instance), so every one of them holds this lock.
#pragma once

#include <mutex>

namespace kxhost {

std::mutex& mathLayerLock();

}  // namespace kxhost
