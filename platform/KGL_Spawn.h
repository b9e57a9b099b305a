#pragma once
// Child programs started with an argument vector (never through a shell): ffmpeg for the
// export and its join, and kaplo itself for the segments of a segmented export.
#include <string>
#include <sys/types.h>
#include <vector>

struct SpawnFiles {
    int in = -1;   // the child's stdin; -1: /dev/null
    int out = -1;  // the child's stdout; -1: /dev/null
    int err = -1;  // the child's stderr; -1: kaplo's own
};

// Starts args[0] (a path) with the given files and the default actions of the signals kaplo
// catches. With ownGroup the child leads a process group of its own, so a Ctrl-C on the
// terminal reaches kaplo alone, which then stops the child. -1 with `error` set on failure.
pid_t SpawnProgram(const std::vector<std::string>& args, const SpawnFiles& files, bool ownGroup, std::string& error);

// Waits for the child and returns its exit status, or TerminationStatus of the signal that
// ended it; -1 when it cannot be waited for.
int WaitProgram(pid_t pid);
// WaitProgram for a child of an export: an interrupt noted meanwhile (InterruptSignal) stops it.
int WaitProgramStoppingOnInterrupt(pid_t pid);
// Asks a child to stop (SIGTERM).
void StopProgram(pid_t pid);

// What ended a child in words: "status 3" or "signal 9 (Killed)", from WaitProgram's value.
std::string DescribeEnd(int status);

// An anonymous file in memory that a child writes its messages to, read back once it ended;
// -1 when none can be made.
int MakeCaptureFile();
// Closes a capture file (nothing for -1).
void CloseCaptureFile(int fd);
// The last line written to a capture file that holds `text`; empty when none does.
std::string CapturedLineWith(int fd, const std::string& text, size_t limit = 240);
// The last non-empty line written to a capture file (at most `limit` bytes of it); empty when none.
std::string LastCapturedLine(int fd, size_t limit = 240);

// A child whose stdout and stderr both come back to kaplo through one pipe.
struct PipedChild {
    pid_t pid = -1;
    int fd = -1;  // the pipe's end kaplo reads
};
// Starts args[0] in kaplo's process group with its output on a pipe; false with `error` set.
bool SpawnWithPipedOutput(const std::vector<std::string>& args, PipedChild& child, std::string& error);
// What one read of a child's pipe found: its text, or that its output ended.
struct PipedOutput {
    std::string text;
    bool ended = false;
};
// Waits up to `milliseconds` for output from any of the children, then reads once from each
// that has some; one result per child, in their order.
std::vector<PipedOutput> ReadPipedOutputs(const std::vector<PipedChild>& children, int milliseconds);
// Closes the pipe of a child whose output ended and waits for it; its WaitProgram status.
int EndPipedChild(PipedChild& child);

// True when kaplo's stderr is a terminal (a progress bar may be redrawn in place).
bool StderrIsTerminal();
