// The one handler of the termination signals in each of its modes, with real signals sent to
// child processes of the test, and the status of a run a signal ends.
#include "platform/KGL_Shutdown.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int kNoted = 1;        // the child saw its signal as the loops' note
constexpr int kInterrupted = 2;  // the child saw its signal as an export's interrupt
constexpr int kWriteFailed = 3;  // the child's write to a pipe nobody reads failed instead of ending it
constexpr int kCallCameBack = 4; // the child's blocking read came back with EINTR
constexpr int kOther = 9;
constexpr unsigned kChildLimitSeconds = 30;  // a child still blocked then ends by SIGALRM

int WhatTheChildSaw(int signal)
{
    if (TerminationSignal() == signal && InterruptSignal() == 0)
        return kNoted;
    if (InterruptSignal() == signal && TerminationSignal() == 0)
        return kInterrupted;
    return kOther;
}

struct Ending {
    const char* name;
    std::function<int()> child;  // runs in the child; its value is the child's exit status
    int status;                  // the exit status expected, or -1
    int killedBy;                // the signal expected to end the child, or 0
    const char* err;             // the child's stderr
};

// Runs one row in a child whose stderr comes back through a pipe; its wait status and stderr.
int RunChild(const Ending& row, std::string& err)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        _exit(row.child());
    }
    close(fds[1]);
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        err.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}
} // namespace

TEST(Shutdown, EachModeOfTheOneHandlerDoesWhatItSays)
{
    const Ending rows[] = {
        {"noted",
         [] {
             CatchTerminationSignals();
             raise(SIGTERM);
             return WhatTheChildSaw(SIGTERM);
         },
         kNoted, 0, ""},
        {"an export's interrupt",
         [] {
             CatchTerminationSignals();
             UseSignalMode(SignalMode::Interrupting);
             raise(SIGINT);
             return WhatTheChildSaw(SIGINT);
         },
         kInterrupted, 0, ""},
        {"noted again once the export gave the signals back",
         [] {
             CatchTerminationSignals();
             const SignalMode before = UseSignalMode(SignalMode::Interrupting);
             UseSignalMode(before);
             raise(SIGHUP);
             return WhatTheChildSaw(SIGHUP);
         },
         kNoted, 0, ""},
        {"an export's stopped child is a failed write",
         [] {
             UseSignalMode(SignalMode::Interrupting);
             int fds[2];
             if (pipe(fds) != 0)
                 return kOther;
             close(fds[0]);
             const char byte = 'x';
             return write(fds[1], &byte, 1) < 0 && errno == EPIPE ? kWriteFailed : kOther;
         },
         kWriteFailed, 0, ""},
        {"an export's blocking call comes back to see its interrupt",
         [] {
             alarm(kChildLimitSeconds);
             UseSignalMode(SignalMode::Interrupting);
             int fds[2];
             if (pipe(fds) != 0)
                 return kOther;
             // SIGINT every 20 ms, so that one comes while the read waits for a byte that never comes.
             sigevent event{};
             event.sigev_notify = SIGEV_SIGNAL;
             event.sigev_signo = SIGINT;
             timer_t timer{};
             const itimerspec every{{0, 20000000}, {0, 20000000}};
             if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0 || timer_settime(timer, 0, &every, nullptr) != 0)
                 return kOther;
             char byte = 0;
             const bool cameBack = read(fds[0], &byte, 1) < 0 && errno == EINTR;
             return cameBack && InterruptSignal() == SIGINT ? kCallCameBack : kOther;
         },
         kCallCameBack, 0, ""},
        {"a modal box ends the program at once",
         [] {
             CatchTerminationSignals();
             UseSignalMode(SignalMode::EndAtOnce);
             raise(SIGHUP);
             return kOther;
         },
         128 + SIGHUP, 0, "kaplo: stopped by SIGHUP\n"},
        {"the actions from before come back",
         [] {
             UseSignalMode(SignalMode::Noted);
             UseSignalMode(SignalMode::Default);
             raise(SIGTERM);
             return kOther;
         },
         -1, SIGTERM, ""},
    };
    for (const Ending& row : rows) {
        SCOPED_TRACE(row.name);
        std::string err;
        const int status = RunChild(row, err);
        if (row.killedBy) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.killedBy) << "status " << status;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), row.status);
        }
        EXPECT_EQ(err, row.err);
    }
}

TEST(Shutdown, ARunEndedByASignalHasTheShellsStatus)
{
    struct Case {
        int signal;
        int status;
    };
    for (const Case c : {Case{SIGHUP, 129}, Case{SIGINT, 130}, Case{SIGKILL, 137}, Case{SIGTERM, 143}}) {
        EXPECT_EQ(TerminationStatus(c.signal), c.status);
        EXPECT_EQ(SignalOfStatus(c.status), c.signal);
    }
    for (int other : {0, 1, 2, 127, 128, 128 + 65, 255, -1})
        EXPECT_EQ(SignalOfStatus(other), 0) << other;
}
