// Start-up when the process loads the shared object: the slots start free.
#include "api/math_instance.h"

namespace {

[[gnu::constructor]] void attachLayer() noexcept { kx::clearInUseFlags(); }

}  // namespace
