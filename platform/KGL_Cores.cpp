/*
 * Counts the cores in the affinity mask, falling back to the processors online, and to 1 failing
 * both.
 */
#include "platform/KGL_Cores.h"

#include <sched.h>
#include <unistd.h>

int AvailableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}
