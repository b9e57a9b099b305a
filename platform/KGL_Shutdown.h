#pragma once
// Ending the program from outside. SIGINT, SIGTERM and SIGHUP are only noted by their
// handler; every loop looks at the note each pass and ends as Escape would, so the
// sound device is closed and the window goes as on any other way out. A display
// server that goes away ends the program at once with one line of its own.
#include <string>

// From now on SIGINT, SIGTERM and SIGHUP are noted, not fatal (SDL is told to leave them alone).
void CatchTerminationSignals();
// The termination signal caught, 0 while none was.
int TerminationSignal();
inline bool TerminationRequested()
{
    return TerminationSignal() != 0;
}
// The exit status of a run ended by a signal: 128 + its number, as a shell reports it
// (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
int TerminationStatus(int signal);
// "kaplo: stopped by SIGTERM" (and "; " detail) on stderr; only the first call says it.
void ReportTermination(const std::string& detail = "");
// For a handler that cannot return to a loop (a modal box is up): the same line,
// written async-signal-safely, and the process ends with TerminationStatus(signal).
[[noreturn]] void EndAtOnceOnSignal(int signal);

// Needs the X display open: a broken connection to it ends the program within the call
// that found it, with "kaplo: the display :N went away" and status 1 (instead of
// Xlib's own line); nothing of the dead connection is touched again.
void EndWhenTheDisplayGoesAway();
