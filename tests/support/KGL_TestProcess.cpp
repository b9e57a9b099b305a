/*
 * Runs programs and private servers as forked children and turns their exit, output and printed
 * settings into values a test can check. A ChildProcess writes to files in the scratch folder,
 * which are read back on request, while a ServerScript is read through a pipe until it names its
 * server's pid. The X and sound servers are thin layers over ServerScript: the settings it
 * collected become the environment of their clients. Ending a server means ending or outwaiting
 * its script, which is the process this program reaps.
 */
#include "tests/support/KGL_TestProcess.h"

#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestScratch.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ApplyEnvironment(const std::vector<std::string>& env)
{
    for (const std::string& setting : env) {
        // Only the first '=' splits, so "A=b=c" sets A to "b=c", and "A=" sets A to an empty value
        // rather than unsetting it. Settings apply in order, so a later one for the same name
        // wins.
        size_t eq = setting.find('=');
        if (eq == std::string::npos)
            unsetenv(setting.c_str());
        else
            setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    }
}

[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                            const std::string& outPath, const std::string& errPath, const std::string& temporary)
{
    // A child outlives no test program killed under it (a time limit's SIGKILL): it gets SIGTERM,
    // and what it leaves is in the scratch folder the next test program removes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // What the child leaves in its temporary folder goes with the test's scratch folder, and so
    // does what it saves among the user's data or keeps in the user's cache (never the real user's).
    setenv("TMPDIR", temporary.c_str(), 1);
    setenv("XDG_DATA_HOME", (temporary + "/user-data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (temporary + "/user-cache").c_str(), 1);
    // Comes after the defaults above, so a caller's setting can replace them, and before execvp,
    // so a PATH given here decides where the program is found.
    ApplyEnvironment(env);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers copied from the test program,
    // one of which would remove the scratch folder its parent still uses.
    _exit(127);
}

// Waits at most timeoutMs for the child `pid` to end, on the kernel's word (a pidfd), without
// reaping it; where pidfds are missing, a short nap instead.
void WaitForEnd(pid_t pid, int timeoutMs)
{
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        // The nap is at most 20 ms because nothing wakes it when the child ends; a caller that
        // loops then looks again soon.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 20)));
        return;
    }
    pollfd p{fd, POLLIN, 0};
    // A pidfd turns readable when its process ends. The result of poll is not needed, since
    // callers ask the kernel for the child's state afterwards.
    poll(&p, 1, timeoutMs);
    close(fd);
}

// Waits at most timeoutMs for the child `pid` to end and reaps it; false when it still runs.
bool ReapWithin(pid_t pid, int timeoutMs)
{
    WaitForEnd(pid, timeoutMs);
    return waitpid(pid, nullptr, WNOHANG) == pid;
}

// Numbers the output files, so two children never share them, even when one ChildProcess is
// started twice.
int childCounter = 0;
} // namespace

ChildProcess::~ChildProcess()
{
    Kill();
}

// True means only that the fork worked. A program that cannot be executed shows up later as exit
// status 127.
bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    int n = childCounter++;
    outPath = TempPath("child" + std::to_string(n) + ".out");
    errPath = TempPath("child" + std::to_string(n) + ".err");
    const std::string temporary = ChildTemporaryFolder();
    reaped = false;
    status = -1;
    pid = fork();
    if (pid == 0)
        ExecChild(argv, env, outPath, errPath, temporary);
    return pid > 0;
}

// The child is checked before the deadline, so a timeout of 0 looks exactly once without blocking.
// Once the child is reaped, its status is kept and later calls return it at once.
std::optional<int> ChildProcess::WaitExit(int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reaped) {
        int raw = 0;
        rusage usage{};
        // wait4 hands over this one child's resource usage along with its status; on Linux
        // ru_maxrss is in kilobytes.
        pid_t done = wait4(pid, &raw, WNOHANG, &usage);
        if (done == pid) {
            reaped = true;
            peakKilobytes = usage.ru_maxrss;
            // A child ended by a signal yields -1 as a value, which differs from the empty result
            // for one that has not been seen to end.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (done < 0 || left.count() <= 0)
            return std::nullopt;
        WaitForEnd(pid, static_cast<int>(left.count()));
    }
    return status;
}

bool ChildProcess::Running()
{
    // This reaps a child that has just ended; its status stays available to WaitExit.
    return pid > 0 && !WaitExit(0).has_value();
}

void ChildProcess::Kill()
{
    // Both checks matter: kill with pid -1 would signal every process the user may signal, and the
    // pid of a reaped child may already belong to another process.
    if (pid <= 0 || reaped)
        return;
    kill(pid, SIGKILL);
    WaitExit(5000);
}

std::string ChildProcess::Out() const
{
    return ReadText(outPath);
}

std::string ChildProcess::Err() const
{
    return ReadText(errPath);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs, const std::vector<std::string>& env)
{
    // If the start fails, the defaults go back: status -1, timedOut false and no output.
    ProcessResult result;
    ChildProcess child;
    if (!child.Start(argv, env))
        return result;
    std::optional<int> status = child.WaitExit(timeoutMs);
    if (!status) {
        result.timedOut = true;
        child.Kill();
    } else {
        result.status = *status;
        result.peakKilobytes = child.PeakKilobytes();
    }
    // Read only after the child has ended or been killed, so a run that timed out still reports
    // what it wrote until then.
    result.out = child.Out();
    result.err = child.Err();
    return result;
}

namespace {
// One "export NAME=VALUE", "unset NAME" or "NAME=VALUE" line of a server script, as a setting
// ("NAME=VALUE", or "NAME" to unset).
std::string SettingOfLine(const std::string& line)
{
    const std::string exported = "export ";
    const std::string unset = "unset ";
    // rfind with position 0 tests for a prefix: "export DISPLAY=:5" gives "DISPLAY=:5", and "unset
    // NAME" gives "NAME", which ApplyEnvironment takes as an unset.
    if (line.rfind(exported, 0) == 0)
        return line.substr(exported.size());
    if (line.rfind(unset, 0) == 0)
        return line.substr(unset.size());
    return line;
}
} // namespace

ServerScript::~ServerScript()
{
    Stop();
}

bool ServerScript::Start(const std::vector<std::string>& argv)
{
    Stop();
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the script; the copy that dup2 puts on
    // its stdout does not inherit the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const std::string temporary = ChildTemporaryFolder();
    pid = fork();
    if (pid == 0) {
        // The script stops its server when this program ends without stopping it (killed, crashed).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(fds[1], 1);
        setenv("TMPDIR", temporary.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While this program held the write end too, a script that died early would give no end of
    // file, and the read would wait out the whole limit.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    ReadEnvironment(fds[0]);
    // From here on the script's stdout has no reader, so it must have printed all its settings
    // before the pid line.
    close(fds[0]);
    if (serverPid <= 0) {
        Stop();
        return false;
    }
    return true;
}

void ServerScript::ReadEnvironment(int out)
{
    environment.clear();
    serverPid = -1;
    const std::string pidSetting = "KAPLO_SERVER_PID=";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerStartLimitMs);
    std::string pending;
    // The pid line ends the wait, though complete lines that arrived in the same read are still
    // taken. The pid itself is not added to the clients' settings.
    while (serverPid <= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{out, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return;
        char buffer[512];
        const ssize_t n = read(out, buffer, sizeof buffer);
        if (n <= 0)
            return;  // the script ended without its server
        // A read may stop in the middle of a line. After "DISPLAY=:5\nKAPLO_SER" the first line is
        // used and "KAPLO_SER" waits for the rest.
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string setting = SettingOfLine(pending.substr(0, end));
            if (setting.rfind(pidSetting, 0) == 0)
                serverPid = std::atoi(setting.c_str() + pidSetting.size());
            else if (!setting.empty())
                environment.push_back(setting);
        }
    }
}

std::string ServerScript::Value(const std::string& name) const
{
    // The "=" belongs to the match, so asking for "DISPLAY" does not find "DISPLAY_NAME=x". A
    // setting that unsets a name also gives an empty value.
    for (const std::string& setting : environment)
        if (setting.rfind(name + "=", 0) == 0)
            return setting.substr(name.size() + 1);
    return "";
}

void ServerScript::Stop()
{
    EndScript(pid, SIGTERM);
}

void ServerScript::KillServer()
{
    if (serverPid > 0 && pid > 0)
        kill(serverPid, SIGKILL);
    // Signal 0 sends the script nothing: it is left to notice the loss of its server and clean up
    // by itself.
    EndScript(pid, 0);
}

void ServerScript::WaitForEnd()
{
    EndScript(pid, 0);
}

void ServerScript::EndScript(pid_t script, int signal)
{
    if (script <= 0)
        return;
    if (signal != 0)
        kill(script, signal);
    // The script removes what its server left, then ends; a script that hangs is killed.
    if (!ReapWithin(script, kServerStartLimitMs)) {
        kill(script, SIGKILL);
        waitpid(script, nullptr, 0);
    }
    // With both pids at -1 a second stop does nothing. The environment is kept, so Value still
    // answers with the old settings until the next Start.
    pid = -1;
    serverPid = -1;
}

std::string SharedXvfbDisplay()
{
    static ServerScript server;
    // Tried once per program: later calls reuse the running server, or return the empty string
    // again after a failure.
    static const bool started = server.Start({SourcePath("scripts/private-x.sh")});
    if (!started)
        return "";
    // DISPLAY and the disabled session bus (without it libdbus would start one for the private
    // X server, through dbus-launch, and keep what that look-up allocated).
    ApplyEnvironment(server.Environment());
    return server.Value("DISPLAY");
}

std::vector<std::string> OutputLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line end adds no extra entry: "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const SoundRoute kSoundRoutes[3] = {
    {"MachinesServer", SoundServerKind::Machine, nullptr, false},
    {"PipeWiresPulseAudioServer", SoundServerKind::PipeWire, nullptr, false},
    {"SdlPipewireDriver", SoundServerKind::PipeWire, "pipewire", true},
};

void PrintTo(const SoundRoute& route, std::ostream* out)
{
    *out << route.name;
}

std::string SoundRouteUnavailable(const SoundRoute& route)
{
    return route.server == SoundServerKind::PipeWire ? PipeWireUnavailable() : std::string();
}

std::vector<std::string> KaploSoundEnvironment(const PrivateSoundServer& server, const SoundRoute& route)
{
    std::vector<std::string> env = server.ClientEnvironment();
    if (route.sdlDriver)
        env.push_back(std::string("SDL_AUDIODRIVER=") + route.sdlDriver);
    return env;
}

void CutSoundRoute(PrivateSoundServer& server, const SoundRoute& route)
{
    if (route.pipeWireDies)
        server.KillPipeWire();
    else
        server.Kill();
}

std::vector<std::string> NonEmptyLines(const std::string& text)
{
    std::vector<std::string> lines = OutputLines(text);
    std::erase(lines, std::string());
    return lines;
}

long long StatusValue(const std::string& answer, const std::string& name)
{
    std::istringstream in(answer);
    std::string word;
    // Whole words are compared, and the word after the match is the value: in "frames 12 drops 3",
    // "drops" gives 3. A name with nothing after it falls through to -1.
    while (in >> word)
        if (word == name && in >> word)
            return std::atoll(word.c_str());
    return -1;
}

std::string PipeWireUnavailable()
{
    // The answer is worked out on the first call and kept, so at most one fetch is tried per
    // program.
    static const std::string why = [] {
        const ProcessResult found = RunProcess({"sh", "-c", "command -v pipewire"}, kServerStartLimitMs);
        if (found.status == 0)
            return std::string();
        // Fetching may take a while on a slow network: the time limit of a program's run.
        const ProcessResult fetched =
            RunProcess({SourcePath("scripts/unpacked-pipewire.sh"), BuildPath("pipewire")}, kProgramLimitMs);
        if (fetched.status == 3)
            return "PipeWire is not installed and its packages cannot be fetched here: " + fetched.err;
        return std::string();  // any other fault shows when the server does not start
    }();
    return why;
}

PrivateSoundServer::PrivateSoundServer(SoundServerKind kind) : kind(kind)
{
    static int servers = 0;
    // The folder is fixed here and not in Start, so a server started again after Kill uses the
    // same one.
    dir = TempPath("pulse" + std::to_string(servers++));
}

PrivateSoundServer::~PrivateSoundServer()
{
    // The script has to be gone before its folder is removed; the member's own destructor then
    // finds nothing left to stop.
    server.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::vector<std::string> PrivateSoundServer::ClientEnvironment() const
{
    return server.Environment();
}

void PrivateSoundServer::UseInThisProcess() const
{
    ApplyEnvironment(ClientEnvironment());
}

bool PrivateSoundServer::Start()
{
    Kill();
    std::vector<std::string> argv = {SourcePath("scripts/private-sound.sh"), "--dir", dir};
    if (kind == SoundServerKind::PipeWire)
        argv.insert(argv.end(), {"--kind", "pipewire", "--unpacked", BuildPath("pipewire")});
    return server.Start(argv);
}

void PrivateSoundServer::Kill()
{
    server.KillServer();
}

pid_t PrivateSoundServer::PipeWirePid() const
{
    const std::string daemon = server.Value("KAPLO_PIPEWIRE_PID");
    // The settings outlive the server, so the pid in them counts only while ServerPid is positive;
    // otherwise it could name an unrelated process.
    return server.ServerPid() > 0 && !daemon.empty() ? static_cast<pid_t>(std::stol(daemon)) : -1;
}

void PrivateSoundServer::KillPipeWire()
{
    const pid_t daemon = PipeWirePid();
    if (daemon <= 0)
        return Kill();
    kill(daemon, SIGKILL);
    // The rest is left to the script, whose end shows that the other processes are gone and
    // cleaned up.
    server.WaitForEnd();
}

PrivateXServer::~PrivateXServer()
{
    server.Stop();
}

bool PrivateXServer::Start(const std::vector<std::string>& screens)
{
    Kill();
    std::vector<std::string> argv = {SourcePath("scripts/private-x.sh")};
    argv.insert(argv.end(), screens.begin(), screens.end());
    if (!server.Start(argv))
        return false;
    // Set only after a successful start, and kept after Kill, so Display can still name a server
    // that is gone.
    display = server.Value("DISPLAY");
    return !display.empty();
}

void PrivateXServer::Kill()
{
    server.KillServer();
}
