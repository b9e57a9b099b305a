/*
 * Reads the monotonic clock in milliseconds and puts the calling thread to sleep.
 */
#include "platform/KGL_Ticks.h"

#include <time.h>

uint32_t TickMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SleepMilliseconds(uint32_t milliseconds)
{
    timespec wait{};
    wait.tv_sec = milliseconds / 1000u;
    wait.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    // An interrupted nanosleep stores the remaining time in wait, so the loop sleeps only that.
    while (nanosleep(&wait, &wait) != 0) {
    }
}
