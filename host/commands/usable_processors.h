// How many processors this process may run on: its affinity mask (taskset,
// a batch scheduler's cpuset, Windows' process affinity) and, on Linux, the
// CPU quota of its control group, rather than the machine's core count.
#pragma once

namespace kxhost {

// At least 1.
unsigned usableProcessors();

}  // namespace kxhost
