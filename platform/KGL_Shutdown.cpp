#include "platform/KGL_Shutdown.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace {
// The one list of the termination signals, and after them the two an export ignores.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
constexpr size_t kTerminationSignalCount = 3;
constexpr int kHighestSignal = 64;

// Lock-free atomics: written by the handler, read by any thread (the export's writer too).
std::atomic<int> mode{static_cast<int>(SignalMode::Default)};
std::atomic<int> caughtSignal{0};     // noted in the Noted mode
std::atomic<int> interruptSignal{0};  // noted in the Interrupting mode
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");
struct sigaction defaultActions[kTerminationSignalCount];
bool reported = false;

std::span<const int> TerminationSignals()
{
    return std::span<const int>(kHandledSignals, kTerminationSignalCount);
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// The one handler of the termination signals; what it does is the mode's. In the Noted mode
// a second signal while the first is being handled changes nothing.
void NoteTerminationSignal(int signal)
{
    switch (static_cast<SignalMode>(mode.load())) {
    case SignalMode::EndAtOnce:
        EndAtOnceOnSignal(signal);
    case SignalMode::Interrupting:
        interruptSignal = signal;
        return;
    case SignalMode::Noted:
    case SignalMode::Default:
        if (caughtSignal == 0)
            caughtSignal = signal;
        return;
    }
}

void OnTerminationSignal(int signal)
{
    const int savedErrno = errno;  // the code the signal interrupted may be about to read it
    NoteTerminationSignal(signal);
    errno = savedErrno;
}

void InstallHandler(SignalMode wanted)
{
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // The loops look at the note each pass, so their calls may go on; an export's blocking
    // write or wait must come back to see its interrupt.
    action.sa_flags = wanted == SignalMode::Noted ? SA_RESTART : 0;
    for (int signal : TerminationSignals())
        sigaction(signal, &action, nullptr);
}

void SaveDefaultActions()
{
    for (size_t i = 0; i < kTerminationSignalCount; ++i)
        sigaction(kHandledSignals[i], nullptr, &defaultActions[i]);
}

void RestoreDefaultActions()
{
    for (size_t i = 0; i < kTerminationSignalCount; ++i)
        sigaction(kHandledSignals[i], &defaultActions[i], nullptr);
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
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    UseSignalMode(SignalMode::Noted);
}

SignalMode UseSignalMode(SignalMode wanted)
{
    const SignalMode before = static_cast<SignalMode>(mode.load());
    if (wanted == before)
        return before;
    if (before == SignalMode::Default)
        SaveDefaultActions();
    if (wanted == SignalMode::Interrupting) {
        interruptSignal = 0;
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGXFSZ, SIG_IGN);
    }
    mode = static_cast<int>(wanted);
    if (wanted == SignalMode::Default)
        RestoreDefaultActions();
    else
        InstallHandler(wanted);
    return before;
}

std::span<const int> SignalsKaploHandles()
{
    return kHandledSignals;
}

int TerminationSignal()
{
    return caughtSignal;
}

int InterruptSignal()
{
    return interruptSignal;
}

int TerminationStatus(int signal)
{
    return 128 + signal;
}

int SignalOfStatus(int status)
{
    const int signal = status - TerminationStatus(0);
    return signal >= 1 && signal <= kHighestSignal ? signal : 0;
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
