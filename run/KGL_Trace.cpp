/*
 * Prints the trace lines to standard output and flushes after each, so a reader on a pipe sees a
 * line at once.
 */
#include "run/KGL_Trace.h"

#include "engine/KGL_EventTable.h"

#include <cstdio>

void TraceFiredMark(uint32_t step, uint32_t position, int event)
{
    // A null result, for an event the table lacks, ends the line after the number.
    const EventInfo* info = FindEvent(event);
    std::printf("step %u pos %u event %d%s%s\n", step, position, event, info ? " " : "", info ? info->name : "");
    std::fflush(stdout);
}

void TraceMusicRing(const AudioPlayer::RingWatch& watch)
{
    if (!watch.measured)
        return;
    std::printf("music ring low water %llu ms of %llu ms, ran dry %d times\n",
                static_cast<unsigned long long>(watch.lowWaterMilliseconds),
                static_cast<unsigned long long>(watch.capacityMilliseconds), watch.dry);
    std::fflush(stdout);
}
