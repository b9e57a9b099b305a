#pragma once
// Ending the program from outside. The termination signals (SIGINT, SIGTERM and SIGHUP) are
// handled here alone, by one handler whose mode says what a signal does:
//  - Noted: only noted; every loop looks at the note each pass and ends as Escape would, so
//    the sound device is closed and the window goes as on any other way out;
//  - Interrupting: an export's own interrupt, noted apart (InterruptSignal) so the export stops
//    its children and removes its files; a blocking call returns with EINTR instead of going on,
//    and from then on SIGPIPE and SIGXFSZ are ignored (a stopped child or a full file is a
//    failed write, not the end of kaplo);
//  - EndAtOnce: a modal box is up, whose own event loop never looks at the note: the line is
//    written and the program ends at once with the status of a run a signal ends.
// A display server that goes away ends the program at once with one line of its own.
#include <span>
#include <string>

enum class SignalMode {
    Default,       // the actions the process had before kaplo took the signals
    Noted,
    Interrupting,
    EndAtOnce,
};

// From now on the termination signals are noted, not fatal (SDL is told to leave them alone).
void CatchTerminationSignals();
// Takes the termination signals in `mode` and returns the mode they were taken in before.
// Entering Interrupting from another mode forgets an interrupt noted earlier.
SignalMode UseSignalMode(SignalMode mode);
// The signals whose actions this module changes, which a child process gets back as defaults.
std::span<const int> SignalsKaploHandles();

// The termination signal noted in the Noted mode, 0 while none was.
int TerminationSignal();
inline bool TerminationRequested()
{
    return TerminationSignal() != 0;
}
// The signal noted in the Interrupting mode since it was entered, 0 while none was.
int InterruptSignal();

// The exit status of a run ended by a signal: 128 + its number, as a shell reports it
// (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
int TerminationStatus(int signal);
// The signal an exit status of TerminationStatus's form names; 0 for any other status.
int SignalOfStatus(int status);
// "kaplo: stopped by SIGTERM" (and "; " detail) on stderr; only the first call says it.
void ReportTermination(const std::string& detail = "");
// For a handler that cannot return to a loop (a modal box is up): the same line,
// written async-signal-safely, and the process ends with TerminationStatus(signal).
[[noreturn]] void EndAtOnceOnSignal(int signal);

// Needs the X display open: a broken connection to it ends the program within the call
// that found it, with "kaplo: the display :N went away" and status 1 (instead of
// Xlib's own line); nothing of the dead connection is touched again.
void EndWhenTheDisplayGoesAway();
