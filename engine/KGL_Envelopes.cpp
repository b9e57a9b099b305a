#include "engine/KGL_Envelopes.h"

#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_Events.h"

#include <algorithm>
#include <memory>

namespace {

bool DrivesAPlane(EventKind kind)
{
    return kind == EventKind::Flash || kind == EventKind::PictureFlash;
}

// The plane a flash row makes live: its action performed on an engine that was never set up.
int PlaneOf(const EventInfo& row)
{
    const std::unique_ptr<DemoEngine> engine(new DemoEngine());
    engine->currentOverlay = -1;
    row.action(*engine, row.number);
    return engine->currentOverlay;
}

// One cycle of the plane, as the engine runs it: triggered, then updated once a step.
void RunPlane(EventEnvelope& envelope)
{
    FlashOverlay planes[kOverlayPlanes];
    ApplyOverlayPlaneLooks(planes);
    FlashOverlay& plane = planes[envelope.plane];
    plane.Trigger();
    int peak = -1;
    // A plane whose fade is 0 never ends; its envelope stops at a bound no production reaches.
    constexpr int kLongestCycle = 100000;
    for (int step = 0; step < kLongestCycle; ++step) {
        plane.Update();
        envelope.strength.push_back(std::clamp(plane.Alpha(), 0.0f, 1.0f));
        // The peak is the first step drawn at full strength (or where the plane turns).
        if (peak < 0 && (plane.Alpha() >= 1.0f || plane.Falling() || plane.Idle()))
            peak = step;
        if (plane.Idle())
            break;
    }
    if (peak < 0)
        peak = static_cast<int>(envelope.strength.size()) - 1;
    envelope.riseSteps = peak + 1;
    envelope.fallSteps = static_cast<int>(envelope.strength.size()) - 1 - peak;
}

std::vector<EventEnvelope> AllEnvelopes()
{
    std::vector<EventEnvelope> all(static_cast<size_t>(kEventCount));
    for (const EventInfo& row : EventTable()) {
        EventEnvelope& envelope = all[static_cast<size_t>(row.number)];
        envelope.event = row.number;
        envelope.kind = row.kind;
        if (!DrivesAPlane(row.kind))
            continue;
        envelope.plane = PlaneOf(row);
        if (envelope.plane >= 0 && envelope.plane < kOverlayPlanes)
            RunPlane(envelope);
    }
    return all;
}

} // namespace

const EventEnvelope& EnvelopeOf(int event)
{
    static const std::vector<EventEnvelope> all = AllEnvelopes();
    static const EventEnvelope none;
    return IsEventNumber(event) ? all[static_cast<size_t>(event)] : none;
}
