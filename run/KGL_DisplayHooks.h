#pragma once
// The main loop's hooks of a run in the display window.
#include "run/KGL_MainLoop.h"

class DisplayWindow;

// The main loop's hooks that talk to the display window (events, clock, present, wait);
// the caller adds the step and the draw. A termination signal ends the loop as a lost window does.
LoopHooks DisplayLoopHooks(DisplayWindow& display);
