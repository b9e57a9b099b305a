/*
 * Simulates the firing of a compiled timeline and words what would differ from the text.
 * FiringSteps gives each mark a step, then CheckTimeline walks the marks in order and drives
 * PlaneRun, whose flash planes carry their state from one mark to the next. The marks must
 * therefore be visited in firing order.
 */
#include "engine/KGL_TimelineCheck.h"

#include "common/KGL_Number.h"
#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_Envelopes.h"
#include "engine/KGL_EventTable.h"

namespace {

std::string EventName(int event)
{
    const EventInfo* row = FindEvent(event);
    return row ? std::string(row->name) : std::to_string(event);
}

std::string StepTimeText(uint32_t step)
{
    return FormatMusicTime(StepTime(step));
}

// The engine's overlay planes over the firing steps: the live plane updates once a step.
class PlaneRun {
public:
    PlaneRun() { ApplyOverlayPlaneLooks(planes); }

    // Brings the live plane to `step`, the steps since the last firing updated.
    void RunTo(uint32_t step)
    {
        // Only the live plane moves on; one that lost its place keeps its state until it fires
        // again. An idle plane ends the loop early.
        if (live >= 0)
            for (uint32_t s = at; s < step && !planes[live].Idle(); ++s)
                planes[live].Update();
        at = step;
    }
    // The flash fired on the current step: false when its plane was still running (ignored).
    bool Fire(int plane)
    {
        live = plane;
        // Read before Trigger, which could otherwise make an idle plane look busy.
        const bool running = !planes[plane].Idle();
        planes[plane].Trigger();
        return !running;
    }

private:
    FlashOverlay planes[kOverlayPlanes];
    int live = 0;  // the set-up makes plane 0 live
    uint32_t at = 0;
};

} // namespace

std::vector<uint32_t> FiringSteps(const std::vector<Mark>& marks, uint32_t bytesPerStep)
{
    std::vector<uint32_t> steps;
    uint64_t previous = 0;
    for (const Mark& mark : marks) {
        // bytesPerStep must not be 0. Step 2 is the first above position 0: with 7056 bytes a
        // step, a mark at 7055 gives step 2 and one at 7056 gives step 3.
        const uint64_t own = static_cast<uint64_t>(mark.time) / bytesPerStep + 2;
        // Delays carry on: own steps 5, 5 and 6 become 5, 6 and 7.
        previous = std::max(own, previous + 1);
        steps.push_back(static_cast<uint32_t>(std::min<uint64_t>(previous, UINT32_MAX)));
    }
    return steps;
}

std::string AfterEndText(int marks)
{
    if (marks <= 0)
        return "";
    return std::to_string(marks) + (marks == 1 ? " mark" : " marks") + " after the music's end";
}

TimelineWarnings CheckTimeline(const TimelineResult& compiled, uint64_t musicEndBytes)
{
    TimelineWarnings warnings;
    const std::vector<Mark>& marks = compiled.marks;
    const uint32_t bytesPerStep = compiled.clock.BytesPerStep();
    const std::vector<uint32_t> steps = FiringSteps(marks, bytesPerStep);
    std::vector<std::string> found;
    PlaneRun planes;
    for (size_t i = 0; i < marks.size(); ++i) {
        const uint32_t written = WrittenPosition(marks[i].time);
        // Marks past the end are left out before the planes run, so they cause no flash warnings.
        if (musicEndBytes > 0 && written >= musicEndBytes) {
            ++warnings.afterEnd;
            continue;
        }
        const std::string where = "line " + std::to_string(compiled.lines[i]) + ": " + EventName(marks[i].event);
        // The same formula as in FiringSteps, so any difference is the delay caused by the marks
        // before.
        const uint32_t own = marks[i].time / bytesPerStep + 2;
        if (steps[i] > own)
            found.push_back(where + " fires on step " + std::to_string(steps[i]) + " (" + StepTimeText(steps[i]) +
                            "), " + std::to_string(steps[i] - own) + " after its own step " + std::to_string(own) +
                            ", which it shares");
        // Runs for marks without a plane too, keeping the planes' time in pace with the steps.
        planes.RunTo(steps[i]);
        const EventEnvelope& envelope = EnvelopeOf(marks[i].event);
        if (envelope.plane >= 0 && !planes.Fire(envelope.plane))
            found.push_back(where + " on step " + std::to_string(steps[i]) + " (" + StepTimeText(steps[i]) +
                            ") is ignored: its plane is still running the flash before it");
    }
    if (warnings.afterEnd > 0)
        warnings.lines.push_back(AfterEndText(warnings.afterEnd));
    warnings.lines.insert(warnings.lines.end(), found.begin(), found.end());
    return warnings;
}
