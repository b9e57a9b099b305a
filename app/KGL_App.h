#pragma once
// The kaplo program: command line, setup dialog, display or headless GL, the
// production's start-up, the main loop and the shut-down.
#include "app/KGL_CommandLine.h"
#include "run/KGL_MainLoop.h"

class DemoEngine;
class DisplayWindow;

// The one engine of the program (a static object: built before main, no file read, no GL needed).
extern DemoEngine demoEngine;

// The whole program; returns the exit status (0 normal end, 1 cannot start, 2 bad options).
int RunKaplo(int argc, const char* const* argv);

// The main loop's hooks that talk to the display window (events, clock, present, wait);
// the caller adds the step and the draw.
LoopHooks DisplayLoopHooks(DisplayWindow& display);

// The production's start-up calls in their order, on the current GL context.
void StartProduction(DemoEngine& engine, const DisplayOptions& options);
// One engine step without drawing; true when the production is over.
bool EngineStep(DemoEngine& engine, uint32_t step, bool trace);
void StopProduction(DemoEngine& engine, const DisplayOptions& options);
