#pragma once

// Test-only: where the calling thread may run.

#include <pthread.h>
#include <sched.h>

namespace platform::testing {

// The one processor the calling thread is bound to; -1 when it may run on several.
inline int OnlyProcessorOfThisThread()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0 || CPU_COUNT(&set) != 1)
        return -1;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            return i;
    return -1;
}

} // namespace platform::testing
