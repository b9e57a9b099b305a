/*
 * Works out by arithmetic what the engine's polling will do with a list of marks, without running
 * the engine. FiringSteps settles the step of each mark, and TimeMarks adds the peak and end from
 * the envelopes while it follows how far each overlay plane's cycle has run. CountWarnings totals
 * those results for the summary in WarningLines, while CheckTimeline words late and ignored marks
 * one by one with their source lines. Marks must stay in firing order throughout, because each
 * result depends on the marks before it.
 */
#include "engine/KGL_MarkTiming.h"

#include "common/KGL_MusicFormat.h"
#include "common/KGL_Number.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_Production.h"

#include <algorithm>
#include <array>

namespace {
std::string Counted(int count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// An event without a row in the table is shown by its bare number.
std::string EventName(int event)
{
    const EventInfo* row = FindEvent(event);
    return row ? std::string(row->name) : std::to_string(event);
}

std::string StepText(uint32_t step)
{
    return "step " + std::to_string(step) + " (" + FormatMusicTime(StepTime(step)) + ")";
}
} // namespace

// With 4000 bytes a step, position 10000 gives 10000 / 4000 + 2 = 4: step 3 polls 8000, step 4
// polls 12000. Position 8000 also gives 4, since step 3 only equals it and firing needs a position
// strictly above. A step size of 0 would divide by zero, so it answers 1.
uint32_t OwnFiringStep(uint32_t position, uint32_t bytesPerStep)
{
    // Step k polls (k - 1) steps of bytes; the first above the position is floor(p / s) + 2.
    return bytesPerStep == 0 ? 1 : position / bytesPerStep + 2;
}

std::vector<uint32_t> FiringSteps(std::span<const Mark> marks, uint32_t bytesPerStep)
{
    std::vector<uint32_t> steps;
    steps.reserve(marks.size());
    uint64_t previous = 0;
    for (const Mark& mark : marks) {
        // Own steps 5, 5, 5, 7 become 5, 6, 7, 8: a crowd of marks also pushes back a later one
        // that had a step to itself. The sum is kept in 64 bits so that previous + 1 cannot wrap
        // before the clamp below.
        previous = std::max<uint64_t>(OwnFiringStep(mark.time, bytesPerStep), previous + 1);
        steps.push_back(static_cast<uint32_t>(std::min<uint64_t>(previous, UINT32_MAX)));
    }
    return steps;
}

std::vector<MarkTiming> TimeMarks(std::span<const Mark> marks, uint32_t bytesPerStep, uint64_t musicEndBytes,
                                  const EnvelopeLookup& envelopeOf)
{
    std::vector<MarkTiming> timings;
    timings.reserve(marks.size());
    const std::vector<uint32_t> firing = FiringSteps(marks, bytesPerStep);
    // Signed, because the subtraction below may run past the end of a cycle; zero or less means
    // the plane is idle.
    std::array<int64_t, kOverlayPlanes> running{};  // updates left in each plane's cycle
    int current = 0;
    uint32_t previous = 0;  // the step the last mark fired on; 0 before any
    for (size_t i = 0; i < marks.size(); ++i) {
        const Mark& mark = marks[i];
        MarkTiming t;
        t.ownStep = OwnFiringStep(mark.time, bytesPerStep);
        t.fireStep = firing[i];
        t.late = t.fireStep > t.ownStep;
        t.afterEnd = musicEndBytes > 0 && WrittenPosition(mark.time) >= musicEndBytes;
        const EventEnvelope& envelope = envelopeOf(mark.event);
        const bool flash = envelope.plane >= 0 && envelope.plane < kOverlayPlanes;
        // A flash with 3 rising and 5 falling steps that fires on step 10 peaks on step 12 and
        // ends on step 18. Other events have both on their firing step.
        t.peakStep = t.fireStep + static_cast<uint32_t>(flash ? std::max(0, envelope.PeakOffset()) : 0);
        t.endStep = t.fireStep + static_cast<uint32_t>(flash ? std::max(0, envelope.CycleSteps()) : 0);
        // A mark that never fires must not use up plane time or start a cycle, though its steps
        // are still reported.
        if (!t.afterEnd) {
            // The steps since the last mark ran the current plane's cycle on.
            if (previous > 0)
                running[static_cast<size_t>(current)] -= t.fireStep - previous;
            // The elapsed steps are charged to the old current plane before a flash may change it.
            // With a cycle of 8 started on step 10, a second trigger on step 15 finds 3 left and
            // is ignored, while one on step 18 finds 0 and starts anew.
            if (flash) {
                int64_t& left = running[static_cast<size_t>(envelope.plane)];
                t.ignored = left > 0;
                if (!t.ignored)
                    left = envelope.CycleSteps();
                // An ignored flash still makes its plane current, as the event's action does, so
                // that plane's cycle is the one that runs on.
                current = envelope.plane;
            }
            previous = t.fireStep;
        }
        timings.push_back(t);
    }
    return timings;
}

// A mark that fires can count as both late and ignored; one after the end counts only there.
TimingCounts CountWarnings(std::span<const MarkTiming> timings)
{
    TimingCounts counts;
    for (const MarkTiming& t : timings) {
        counts.afterEnd += t.afterEnd ? 1 : 0;
        counts.late += !t.afterEnd && t.late ? 1 : 0;
        counts.ignored += !t.afterEnd && t.ignored ? 1 : 0;
    }
    return counts;
}

std::string AfterEndText(int marks)
{
    if (marks <= 0)
        return "";
    return Counted(marks, "mark", "marks") + " after the music's end";
}

std::vector<std::string> WarningLines(const TimingCounts& counts)
{
    std::vector<std::string> lines;
    if (counts.afterEnd > 0)
        lines.push_back(AfterEndText(counts.afterEnd));
    if (counts.late > 0)
        lines.push_back(Counted(counts.late, "mark fires", "marks fire") +
                        std::string(" later than written (") + (counts.late == 1 ? "it shares" : "they share") +
                        " a step)");
    if (counts.ignored > 0)
        lines.push_back(Counted(counts.ignored, "flash", "flashes") +
                        std::string(" retriggered before the plane's cycle ended (ignored)"));
    return lines;
}

TimelineWarnings CheckTimeline(const TimelineResult& compiled, uint64_t musicEndBytes)
{
    const std::vector<MarkTiming> timings =
        TimeMarks(compiled.marks, compiled.clock.BytesPerStep(), musicEndBytes);
    TimelineWarnings warnings;
    // Only this total is kept, because late and ignored marks get their own lines in the loop
    // below.
    warnings.afterEnd = CountWarnings(timings).afterEnd;
    if (warnings.afterEnd > 0)
        warnings.lines.push_back(AfterEndText(warnings.afterEnd));
    for (size_t i = 0; i < timings.size(); ++i) {
        const MarkTiming& t = timings[i];
        if (t.afterEnd)
            continue;
        // lines and marks are read with the same index, so the compiled timeline must hold one
        // source line per mark in the same order.
        const std::string where =
            "line " + std::to_string(compiled.lines[i]) + ": " + EventName(compiled.marks[i].event);
        if (t.late)
            warnings.lines.push_back(where + " fires on " + StepText(t.fireStep) + ", " +
                                     std::to_string(t.fireStep - t.ownStep) + " after its own step " +
                                     std::to_string(t.ownStep) + ", which it shares");
        // Tested separately from late, so one mark can produce both lines.
        if (t.ignored)
            warnings.lines.push_back(where + " on " + StepText(t.fireStep) +
                                     " is ignored: its plane is still running the flash before it");
    }
    return warnings;
}
