/*
 * Runs other programs for the tests as forked children whose stdout and stderr go to temporary
 * files, which are read back as text. Start forks and records the pid, WaitExit polls until the
 * child can be reaped, and Running and Kill build on it. RunProcess puts one such child under a
 * time limit, and the sound server keeps two of them going. The X servers are forked separately,
 * because their display number has to come back through a pipe.
 */
#include "tests/support/KGL_TestProcess.h"

#include "tests/support/KGL_TestGL.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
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
    // Splits at the first '=' only, so "A=b=c" sets A to "b=c" and "A=" sets it to an empty value.
    for (const std::string& setting : env) {
        size_t eq = setting.find('=');
        if (eq == std::string::npos)
            unsetenv(setting.c_str());
        else
            setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    }
}

[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                            const std::string& outPath, const std::string& errPath)
{
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Runs after the fork, so the test's own environment stays as it was, and before execvp, so a
    // PATH among the settings already counts for finding the program.
    ApplyEnvironment(env);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. A plain exit would run the handlers inherited from the test,
    // and StopXvfb among them would end the shared X server; _exit skips them.
    _exit(127);
}

int childCounter = 0;
} // namespace

ChildProcess::~ChildProcess()
{
    Kill();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    // The number gives each start its own files, so a restarted child does not overwrite the
    // output of the one before.
    int n = childCounter++;
    outPath = TempPath("child" + std::to_string(n) + ".out");
    errPath = TempPath("child" + std::to_string(n) + ".err");
    reaped = false;
    status = -1;
    pid = fork();
    if (pid == 0)
        ExecChild(argv, env, outPath, errPath);
    return pid > 0;
}

std::optional<int> ChildProcess::WaitExit(int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reaped) {
        int raw = 0;
        rusage usage{};
        pid_t done = wait4(pid, &raw, WNOHANG, &usage);
        if (done == pid) {
            reaped = true;
            peakKilobytes = usage.ru_maxrss;
            // A child ended by a signal yields -1 as a value, which differs from the empty result
            // for one still running.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            break;
        }
        // The clock is looked at after the poll, so a timeout of 0 still checks the child once,
        // which Running relies on.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
}

bool ChildProcess::Running()
{
    return pid > 0 && !WaitExit(0).has_value();
}

void ChildProcess::Kill()
{
    // Once the child is reaped its pid may belong to another process, so it must not be signalled
    // again.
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
    result.out = child.Out();
    result.err = child.Err();
    return result;
}

namespace {
pid_t xvfbPid = -1;

void StopXvfb()
{
    if (xvfbPid > 0) {
        kill(xvfbPid, SIGTERM);
        waitpid(xvfbPid, nullptr, 0);
        xvfbPid = -1;
    }
}

// Xvfb picks a free display itself and writes its number on the pipe once it accepts clients.
std::string StartXvfbProcess(pid_t& started)
{
    started = -1;
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent has to drop its write end: otherwise the read below would not see end of file
    // when Xvfb dies early, and poll would wait out its 20 seconds.
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return "";
    }
    started = child;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The bytes "99\n" become ":99"; if Xvfb dies before writing, end of file leaves the number
    // empty.
    while (poll(&p, 1, 20000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        started = -1;
        return "";
    }
    return ":" + number;
}

std::string StartXvfb()
{
    const std::string display = StartXvfbProcess(xvfbPid);
    if (xvfbPid > 0)
        std::atexit(StopXvfb);
    return display;
}
} // namespace

std::string SharedXvfbDisplay()
{
    // The static runs the start once, so a failed start is remembered as an empty display and not
    // tried again.
    static std::string display = StartXvfb();
    if (!display.empty()) {
        setenv("DISPLAY", display.c_str(), 1);
        // A private X server has no session bus; without this libdbus would start one for it
        // (through dbus-launch) and keep what that look-up allocated.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    return display;
}

std::vector<std::string> OutputLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

PrivateSoundServer::PrivateSoundServer()
{
    static int servers = 0;
    dir = TempPath("pulse" + std::to_string(servers++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
}

PrivateSoundServer::~PrivateSoundServer()
{
    Kill();
}

std::vector<std::string> PrivateSoundServer::ClientEnvironment() const
{
    // The last three have no '=', so ApplyEnvironment unsets them and the user's own choices do
    // not reach the client.
    return {"PULSE_SERVER=unix:" + dir + "/native", "HOME=" + dir, "XDG_RUNTIME_DIR=" + dir,
            "PULSE_RUNTIME_PATH=" + dir + "/pulse", "PULSE_SINK", "SDL_AUDIODRIVER", "PULSE_LATENCY_MSEC"};
}

void PrivateSoundServer::UseInThisProcess() const
{
    ApplyEnvironment(ClientEnvironment());
}

bool PrivateSoundServer::Start()
{
    Kill();
    // A server ended by SIGKILL cannot remove its socket file, so the old one is cleared before a
    // new server takes the same path.
    std::filesystem::remove(dir + "/native");
    const std::vector<std::string> argv{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                        "--use-pid-file=no", "--log-target=stderr",
                                        "-L", "module-null-sink sink_name=null rate=44100 channels=2",
                                        "-L", "module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1"};
    if (!server.Start(argv, ClientEnvironment()))
        return false;
    // Answering: pactl reaches it (generous, for a busy machine).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends early when the server dies. The deadline is checked before each pactl, so one begun
    // just under 60 seconds may add its own 30.
    while (std::chrono::steady_clock::now() < deadline && server.Running()) {
        if (RunProcess({"pactl", "info"}, 30000, ClientEnvironment()).status == 0)
            return silence.Start({"pacat", "--raw", "--latency-msec=20", "/dev/zero"}, ClientEnvironment());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void PrivateSoundServer::Kill()
{
    server.Kill();
    silence.Kill();
}

PrivateXServer::~PrivateXServer()
{
    Kill();
}

bool PrivateXServer::Start()
{
    Kill();
    display = StartXvfbProcess(pid);
    return !display.empty();
}

void PrivateXServer::Kill()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}
