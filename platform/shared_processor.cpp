#include "platform/shared_processor.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

bool SharedProcessor::Join()
{
    int processor = m_Processor.load();
    if (processor < 0) {
        const int here = sched_getcpu();
        if (here < 0)
            return false;
        // Two first joins at once agree on one of theirs.
        if (!m_Processor.compare_exchange_strong(processor, here))
            processor = m_Processor.load();
        else
            processor = here;
    }
    if (processor >= CPU_SETSIZE)
        return false;
    // A woken batch thread does not preempt the one that woke it: a dispatcher hands out a
    // whole step's work and sleeps before the first worker runs, one switch a hand-off
    // instead of two. Its share of the processor stays what it was.
    const sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &normal);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

} // namespace platform
