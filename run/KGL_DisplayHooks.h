#pragma once
// The main loop's hooks of a run in the display window.
#include "run/KGL_MainLoop.h"

class DisplayWindow;
struct DisplayOptions;

// Needs StartVideo(). Settles options.screen among the display's screens (ChooseScreen); false,
// with its one line on stderr, when --display named a screen there is not.
bool SettleScreen(DisplayOptions& options);

// The main loop's hooks that talk to the display window (events, clock, present, wait);
// the caller adds the step and the draw. A termination signal ends the loop as a lost window does.
LoopHooks DisplayLoopHooks(DisplayWindow& display);
