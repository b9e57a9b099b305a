#pragma once
// The runs that go through the studio: `--studio`, or a plain run with a control
// channel (`--go --control -`), in a window or headless.
#include "run/KGL_DisplayOptions.h"
#include "run/KGL_RunOptions.h"

class DisplayWindow;

// True when this run is driven by the studio loop.
bool UsesStudio(const RunOptions& run);
// The studio headless: the step clock, driven by the control channel. Exit status.
int RunStudioHeadless(const DisplayOptions& options, const RunOptions& run);
// The studio in the open display window, until Escape, quit or the window closes.
void RunStudioOnDisplay(DisplayWindow& display, const DisplayOptions& options, const RunOptions& run);
