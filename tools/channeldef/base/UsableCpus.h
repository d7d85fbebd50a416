// How many processors the tool's worker threads may use: those the process may run on, which a
// CPU affinity mask (taskset, a container's cpuset) can make fewer than the machine has.
#pragma once

#include <sched.h>

#include <thread>

namespace channeldef::tool {

inline unsigned UsableCpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::thread::hardware_concurrency();
}

}  // namespace channeldef::tool
