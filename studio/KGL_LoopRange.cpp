/*
 * Keeps an active loop's end after its start: a refused end changes nothing, and a start moved too
 * late switches looping off.
 */
#include "studio/KGL_LoopRange.h"

#include "common/KGL_Number.h"

namespace {
std::string EndBeforeStart(double start)
{
    return "the loop end must come after its start (" + FormatMusicTime(start) + ")";
}
} // namespace

void LoopRange::SetStart(double now)
{
    start = now;
    startSet = true;
    if (looping && end <= start)
        looping = false;
}

std::string LoopRange::SetEnd(double now)
{
    // Clear leaves the old number in `start`, so the flag decides whether it still counts.
    const double from = startSet ? start : 0.0;
    if (now <= from)
        return EndBeforeStart(from);
    start = from;
    end = now;
    looping = true;
    return "";
}

std::string LoopRange::Set(double from, double to)
{
    if (to <= from)
        return EndBeforeStart(from);
    start = from;
    end = to;
    startSet = true;
    looping = true;
    return "";
}

void LoopRange::Clear()
{
    looping = false;
    startSet = false;
}
