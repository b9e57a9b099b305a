#pragma once
// What the studio's overlay shows, built from the studio's state, and what its mouse asks
// for turned into the studio's commands (the same command lines the keys run).
#include "studio/KGL_OverlayPanels.h"
#include "studio/KGL_StripView.h"

#include <string>

class Studio;
class PeakPyramid;

// The strip's zoom and the picker's search: the overlay's own state between frames.
struct StudioViewState {
    StripSpan span;                       // the span the strip shows; empty: the whole music
    std::string query;                    // the picker's search text
    const PeakPyramid* peaks = nullptr;   // the soundtrack's peaks, once they are complete
};

OverlayView BuildOverlayView(Studio& studio, StudioViewState& state);
// A press or drag on the strip seeks, a mark dragged moves (snapped), the wheel zooms around
// the pointer, a panel row selects its mark and shows it, a picker row chooses Insert's event.
void ApplyOverlayInput(Studio& studio, StudioViewState& state, const OverlayInput& input);
// "white-flash (20)" for an event with a name, "event 5" for the others.
std::string EventLabel(int event);
// The palette index of an event's kind (the colour of its ticks).
int EventColour(int event);
