/*
 * Turns outside requests to stop into an orderly end. Once CatchTerminationSignals has run,
 * NoteSignal keeps the first signal in caughtSignal; TerminationSignal hands it to polling loops
 * and ReportTermination prints it. EndAtOnceOnSignal and DisplayWentAway leave the process
 * directly instead.
 */
#include "platform/KGL_Shutdown.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t caughtSignal = 0;
bool reported = false;

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// Only notes the signal: the loops see it on their next pass. A second one while the
// first is being handled changes nothing.
void NoteSignal(int signal)
{
    if (caughtSignal == 0)
        caughtSignal = signal;
}

// Uses write and no stdio because it has to work inside a signal handler; a short write continues
// with the rest, an error drops it.
void WriteAll(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

int DisplayWentAway(::Display* display)
{
    std::fflush(stdout);  // the trace lines printed so far
    const char* name = display ? DisplayString(display) : nullptr;
    std::fprintf(stderr, "kaplo: the display %s went away; ending\n", name && *name ? name : "");
    std::fflush(stderr);
    // Skips exit handlers and static destructors, which could still use the dead connection; that
    // is why both streams are flushed by hand first.
    _exit(1);
}
} // namespace

void CatchTerminationSignals()
{
    // SDL reads the hint when it initialises, so this call has to come before that.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action = {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kTerminationSignals)
        sigaction(signal, &action, nullptr);
}

int TerminationSignal()
{
    return caughtSignal;
}

int TerminationStatus(int signal)
{
    return 128 + signal;
}

void ReportTermination(const std::string& detail)
{
    if (reported || caughtSignal == 0)
        return;
    reported = true;
    std::fprintf(stderr, "kaplo: stopped by %s%s%s\n", SignalName(caughtSignal), detail.empty() ? "" : "; ",
                 detail.c_str());
}

void EndAtOnceOnSignal(int signal)
{
    WriteAll("kaplo: stopped by ");
    WriteAll(SignalName(signal));
    WriteAll("\n");
    _exit(TerminationStatus(signal));
}

void EndWhenTheDisplayGoesAway()
{
    XSetIOErrorHandler(DisplayWentAway);
}
