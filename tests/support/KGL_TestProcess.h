#pragma once
// Child processes for the end-to-end tests: run a program with a time limit,
// keep one running while the test talks to it, and a private X server (Xvfb)
// so display tests run on machines without a screen.
#include <optional>
#include <string>
#include <vector>

struct ProcessResult {
    bool timedOut = false;  // killed at the time limit
    int status = -1;        // exit status; -1 when it did not exit normally
    std::string out;        // what it wrote on stdout
    std::string err;        // what it wrote on stderr
    long peakKilobytes = 0;  // peak resident memory; it counts the test's own pages the child had before exec
};

class ChildProcess {
public:
    virtual ~ChildProcess();  // kills the child if it still runs

    // Starts argv[0] (looked up in PATH) with extra "NAME=value" settings; a value-less "NAME" unsets it.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    // Waits at most timeoutMs for the exit; its status, or nothing when it still runs.
    std::optional<int> WaitExit(int timeoutMs);
    bool Running();
    void Kill();
    int Pid() const { return pid; }
    // The child's peak resident memory, once it has exited (0 before).
    long PeakKilobytes() const { return peakKilobytes; }
    std::string Out() const;
    std::string Err() const;

private:
    int pid = -1;
    int status = -1;
    bool reaped = false;
    long peakKilobytes = 0;
    std::string outPath;
    std::string errPath;
};

// The time limit for a short run of one of the build's programs: generous, for a busy machine.
inline constexpr int kProgramLimitMs = 300000;

// Runs a program to its end or the time limit.
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs,
                         const std::vector<std::string>& env = {});

// The display (":N") of one Xvfb started for this test program and stopped at its exit;
// DISPLAY is set to it. Empty when Xvfb cannot start.
std::string SharedXvfbDisplay();

// An Xvfb of one test's own, which the test may kill (the shared one stays up).
class PrivateXServer {
public:
    PrivateXServer() = default;
    virtual ~PrivateXServer();  // kills the server
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Starts it on a free display; false when Xvfb cannot start.
    bool Start();
    // Kills it outright (SIGKILL), as a crash or a lost remote display would end it.
    void Kill();
    // ":N"
    const std::string& Display() const { return display; }

private:
    int pid = -1;
    std::string display;
};

// A PulseAudio server of the test's own on a private socket, with a null sink as its only
// output (it plays in real time into nothing); never one of the machine's. A stream of
// silence at a short latency keeps the sink playing in small blocks, as a sound card plays
// silence: an idle null sink sleeps up to two seconds at a time and a new stream waits for it.
class PrivateSoundServer {
public:
    PrivateSoundServer();
    virtual ~PrivateSoundServer();  // stops the server
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts the server (again, on the same socket, after Kill) and waits until it answers.
    bool Start();
    // Kills the server outright (SIGKILL), as a crash would.
    void Kill();
    // "PULSE_SERVER=unix:..." and the folders that keep a client out of the user's own.
    std::vector<std::string> ClientEnvironment() const;
    // Sets ClientEnvironment in this process, for a player the test runs itself.
    void UseInThisProcess() const;

private:
    std::string dir;
    ChildProcess server;
    ChildProcess silence;
};

// The lines of a program's output, empty ones included, without their line ends.
std::vector<std::string> OutputLines(const std::string& text);
