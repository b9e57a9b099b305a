#pragma once
// What the studio's overlay shows, built from the studio's state.
#include "platform/KGL_Overlay.h"

#include <string>

class Studio;

OverlayView BuildOverlayView(Studio& studio);
// "white-flash (20)" for an event with a name, "event 5" for the others.
std::string EventLabel(int event);
// The palette index of an event's kind (the colour of its ticks).
int EventColour(int event);
