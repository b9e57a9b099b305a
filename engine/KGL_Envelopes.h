#pragma once
// What each event does over the steps after it fires, found by running the engine's own parts: a
// flash is its row's action performed on an engine, the plane it made live set up as the
// production sets it up, triggered and updated step by step as the engine does (the trigger, then
// an update, then the frame is drawn). A scene, camera, style, logo or credit event acts on its
// own step. Pure: no GL, no file, computed once.
#include "engine/KGL_EventTable.h"

#include <vector>

struct EventEnvelope {
    int event = -1;          // -1: no event has this number
    EventKind kind = EventKind::Scene;
    int plane = -1;          // the overlay plane a flash drives; -1 for any other event
    int riseSteps = 1;       // steps drawn rising, the firing step first and the peak (the first at full strength) last
    int fallSteps = 0;       // steps after the peak until the plane draws nothing again
    // The plane's strength (its alpha, 0..1 as drawn) on each step from the firing step on, the
    // last one 0; empty for events that are not flashes.
    std::vector<float> strength;

    // Steps from the step the mark fires on to the peak: placing by the peak puts the mark this
    // many steps before the chosen time.
    int PeakOffset() const { return riseSteps - 1; }
    // Steps from the firing step during which the plane ignores another trigger (its cycle).
    int CycleSteps() const { return riseSteps + fallSteps; }
};

// The envelope of an event number (0..kEventCount - 1); an envelope with event -1 for any other.
const EventEnvelope& EnvelopeOf(int event);
