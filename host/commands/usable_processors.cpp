#include "usable_processors.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <string>
#endif

namespace kxhost {

namespace {

#if defined(_WIN32)

unsigned affinityCount()
{
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) return 0;
    return static_cast<unsigned>(std::popcount(static_cast<uint64_t>(process)));
}

unsigned quotaCount() { return 0; }

#elif defined(__linux__)

unsigned affinityCount()
{
    // The mask may be wider than cpu_set_t on machines with more than 1024 processors.
    for (int processors = CPU_SETSIZE; processors <= (1 << 16); processors *= 4) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(size, set);
        const bool read = sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (read) return static_cast<unsigned>(count);
    }
    return 0;
}

// cgroup v2's cpu.max, "QUOTA PERIOD" or "max PERIOD", as a container sees
// its own group: one limited to two processors' time gains nothing from
// fifteen threads.
unsigned quotaCount()
{
    std::ifstream file("/sys/fs/cgroup/cpu.max");
    std::string quota;
    double period = 0;
    if (!(file >> quota >> period) || quota == "max" || period <= 0) return 0;
    const double processors = std::strtod(quota.c_str(), nullptr) / period;
    return processors > 0 ? static_cast<unsigned>(std::max(1.0, processors + 0.5)) : 0;
}

#else

unsigned affinityCount() { return 0; }
unsigned quotaCount() { return 0; }

#endif

}  // namespace

unsigned usableProcessors()
{
    unsigned count = affinityCount();
    if (count == 0) count = std::thread::hardware_concurrency();
    const unsigned quota = quotaCount();
    if (quota > 0) count = std::min(count, quota);
    return std::max(count, 1U);
}

}  // namespace kxhost
