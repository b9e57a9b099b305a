#include "authoring/KGL_EventEnvelopes.h"

#include "engine/KGL_EventTable.h"

#include <cstddef>

namespace {
// The flash planes' fades, a plane's cycle run the way the plane runs it: alpha rises by the
// fade-in each update until it passes 1 (the peak), then falls by the fade-out until below 0.
struct PlaneFades {
    int plane;
    float fadeIn, fadeOut;
};
constexpr PlaneFades kFades[] = {
    {0, 0.1f, 0.06f}, {1, 0.2f, 0.04f}, {5, 0.05f, 0.1f}, {6, 0.02f, 0.0009f},
    {2, 0.05f, 0.02f}, {3, 0.3f, 0.02f}, {4, 0.06f, 0.1f},
};
// The flash events and their planes.
constexpr int kFlashPlanes[][2] = {{20, 0}, {21, 1}, {22, 5}, {23, 6}, {7, 2}, {8, 3}, {9, 4}};

EventEnvelope RunPlane(const PlaneFades& fades)
{
    EventEnvelope envelope;
    envelope.plane = fades.plane;
    float alpha = 0.0f;
    bool falling = false;
    for (int update = 1; update < 100000; ++update) {
        alpha = falling ? alpha - fades.fadeOut : alpha + fades.fadeIn;
        if (alpha > 1.0f && !falling) {
            falling = true;
            envelope.peakSteps = update - 1;  // the first update is on the step the mark fires on
        }
        if (alpha < 0.0f) {
            envelope.endSteps = update;
            break;
        }
    }
    return envelope;
}
} // namespace

EventEnvelope EnvelopeOfEvent(int event)
{
    for (const auto& flash : kFlashPlanes)
        if (flash[0] == event)
            for (const PlaneFades& fades : kFades)
                if (fades.plane == flash[1])
                    return RunPlane(fades);
    return {};
}
