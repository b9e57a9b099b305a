#pragma once
// Child processes for the end-to-end tests: run a program with a time limit, keep one running
// while the test talks to it, and private X and sound servers (scripts/private-x.sh and
// scripts/private-sound.sh) so display and sound tests run on machines without either, and
// never on the user's own. A child's TMPDIR is a folder in the test's scratch folder.
#include <optional>
#include <sys/types.h>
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

// The time limit for a private server to answer, or to stop: generous, for a busy machine.
inline constexpr int kServerStartLimitMs = 60000;

// A server script of scripts/ (private-x.sh, private-sound.sh) running in the foreground for its
// server's life: Start waits for the environment lines it prints once the server answers.
class ServerScript {
public:
    ServerScript() = default;
    ~ServerScript();  // stops the server
    ServerScript(const ServerScript&) = delete;
    ServerScript& operator=(const ServerScript&) = delete;

    // Runs the script (argv[0] a path) with TMPDIR in the scratch folder; false when its server
    // did not answer within kServerStartLimitMs.
    bool Start(const std::vector<std::string>& argv);
    // Stops the server (SIGTERM to the script) and waits until the script has removed its folder.
    void Stop();
    // Kills the server outright (SIGKILL), as a crash would, and waits for the script to clean up.
    void KillServer();
    // Waits until the script has ended, its server gone some other way, and cleaned up.
    void WaitForEnd();
    // The clients' settings, "NAME=value" or a value-less "NAME" to unset.
    const std::vector<std::string>& Environment() const { return environment; }
    // The value of one setting; empty when there is none.
    std::string Value(const std::string& name) const;
    // The server's own process while it runs (-1 before Start and after Stop).
    pid_t ServerPid() const { return serverPid; }

private:
    void ReadEnvironment(int out);
    void EndScript(pid_t script, int signal);
    pid_t pid = -1;
    pid_t serverPid = -1;
    std::vector<std::string> environment;
};

// The display (":N") of one private X server (scripts/private-x.sh) started for this test
// program and stopped at its exit; DISPLAY is set to it. Empty when it cannot start.
std::string SharedXvfbDisplay();

// An X server of one test's own, which the test may kill (the shared one stays up).
class PrivateXServer {
public:
    PrivateXServer() = default;
    virtual ~PrivateXServer();  // stops the server
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Starts it on a free display, with a screen of each size given ("800x600x24"; one of
    // 1024x768 when none is); false when it cannot start.
    bool Start(const std::vector<std::string>& screens = {});
    // Kills it outright (SIGKILL), as a crash or a lost remote display would end it.
    void Kill();
    // ":N"
    const std::string& Display() const { return display; }

private:
    ServerScript server;
    std::string display;
};

// Which sound server a PrivateSoundServer is.
enum class SoundServerKind {
    Machine,   // the one the tests use on this machine (scripts/sound-server-kind.sh)
    PipeWire,  // PipeWire with its PulseAudio server: the machine's, or Debian's packages unpacked
};

// Why PipeWire cannot run for the tests here (not installed, and its packages cannot be fetched:
// scripts/unpacked-pipewire.sh), or "" when it can. Fetches them once into the build tree.
std::string PipeWireUnavailable();

// A sound server of the test's own (scripts/private-sound.sh) on a private socket, with a null
// sink as its only output (it plays in real time into nothing), kept playing by a stream of
// silence; never one of the machine's.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(SoundServerKind kind = SoundServerKind::Machine);
    virtual ~PrivateSoundServer();  // stops the server and removes its folder
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts the server (again, on the same socket, after Kill) and waits until it answers.
    bool Start();
    // Kills the server outright (SIGKILL), as a crash would.
    void Kill();
    // Kills PipeWire's own daemon outright, which takes its PulseAudio server with it (PipeWire
    // only; Kill otherwise).
    void KillPipeWire();
    // PipeWire's own daemon while it runs (-1 when it does not, or the server is PulseAudio's).
    pid_t PipeWirePid() const;
    // The server's own process while it runs (-1 when it does not), for a test that stops it.
    pid_t ServerPid() const { return server.ServerPid(); }
    // "PULSE_SERVER=unix:..." and the folders that keep a client out of the user's own (once started).
    std::vector<std::string> ClientEnvironment() const;
    // Sets ClientEnvironment in this process, for a player the test runs itself.
    void UseInThisProcess() const;

private:
    SoundServerKind kind;
    std::string dir;
    ServerScript server;
};

// One way kaplo's sound reaches a private server and is cut off, for the end-to-end sound
// tests: the server, kaplo's back end and which of the server's processes dies.
struct SoundRoute {
    const char* name;
    SoundServerKind server;
    const char* sdlDriver;  // SDL_AUDIODRIVER for kaplo, or nullptr for libpulse
    bool pipeWireDies;      // PipeWire's own daemon dies, not the PulseAudio server
};
// The machine's own server through libpulse, PipeWire's PulseAudio server, SDL's pipewire driver.
extern const SoundRoute kSoundRoutes[3];
void PrintTo(const SoundRoute& route, std::ostream* out);
// Why the route cannot be taken here, or "" when it can.
std::string SoundRouteUnavailable(const SoundRoute& route);
// kaplo's environment for the route, on a started server of the route's kind.
std::vector<std::string> KaploSoundEnvironment(const PrivateSoundServer& server, const SoundRoute& route);
// Kills what the route's fault kills.
void CutSoundRoute(PrivateSoundServer& server, const SoundRoute& route);

// The lines of a program's output, empty ones included, without their line ends.
std::vector<std::string> OutputLines(const std::string& text);
// The same lines without the empty ones.
std::vector<std::string> NonEmptyLines(const std::string& text);
// The number after the word `name` in a studio's status answer, or -1 when there is none.
long long StatusValue(const std::string& answer, const std::string& name);
