#pragma once
// app/: the kaplo program: its command line and its run modes.
// The kaplo program: command line, setup dialog, display or headless GL, the
// production's start-up, the main loop and the shut-down.

// The whole program; returns the exit status (0 normal end, 1 cannot start, 2 bad options).
int RunKaplo(int argc, const char* const* argv);
