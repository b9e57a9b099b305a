// Fuzz target: the text timeline compiler, and a decompile round trip of every text it accepts:
// the decompiled text compiles again, with the same clock, to the same events in the same order,
// each within the millisecond the text shows its time at; decompiling that gives the same text.
#include "fuzz/KGL_FuzzTarget.h"

#include "engine/KGL_Events.h"
#include "engine/KGL_Timeline.h"

#include <algorithm>

#include <cstdlib>
#include <string>

namespace {

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

// What a compiled timeline always is: within the marks file's capacity, in time order, one
// source line per mark, events inside the table.
void CheckCompiled(const TimelineResult& r)
{
    Require(r.marks.size() <= static_cast<size_t>(kMarkCapacity));
    Require(r.lines.size() == r.marks.size());
    for (size_t i = 0; i < r.marks.size(); ++i) {
        Require(r.marks[i].event >= 0 && r.marks[i].event < kEventCount);
        Require(i == 0 || r.marks[i].time >= r.marks[i - 1].time);
    }
}

bool SameClock(const TimelineClock& a, const TimelineClock& b)
{
    return a.beatsPerMinute == b.beatsPerMinute && a.beatsPerBar == b.beatsPerBar && a.tempoKnown == b.tempoKnown &&
           a.sampleRate == b.sampleRate && a.channels == b.channels && a.downbeatSeconds == b.downbeatSeconds &&
           a.changes.size() == b.changes.size() &&
           std::equal(a.changes.begin(), a.changes.end(), b.changes.begin(), [](const auto& x, const auto& y) {
               return x.beatsPerMinute == y.beatsPerMinute && x.at.bar == y.at.bar && x.at.beat == y.at.beat &&
                      x.at.sixteenth == y.at.sixteenth;
           });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TimelineResult first = CompileTimeline(std::string(reinterpret_cast<const char*>(data), size));
    if (!first.Ok()) {
        Require(first.marks.empty());
        return 0;
    }
    CheckCompiled(first);

    const std::string decompiled = DecompileTimeline(first.marks, first.clock);
    const TimelineResult back = CompileTimeline(decompiled);
    Require(back.Ok());
    CheckCompiled(back);
    Require(SameClock(back.clock, first.clock));
    Require(back.marks.size() == first.marks.size());
    const int64_t frame = first.clock.BytesPerFrame();
    const int64_t millisecond = static_cast<int64_t>(first.clock.sampleRate) * frame / 1000 + frame;
    for (size_t i = 0; i < first.marks.size(); ++i) {
        Require(back.marks[i].event == first.marks[i].event);
        const int64_t moved = static_cast<int64_t>(back.marks[i].time) - static_cast<int64_t>(first.marks[i].time);
        Require(moved <= millisecond && -moved <= millisecond);
    }
    Require(DecompileTimeline(back.marks, back.clock) == decompiled);
    return 0;
}
