#include "bench/KGL_InteractiveSteps.h"

#include "common/KGL_File.h"
#include "engine/KGL_Events.h"
#include "engine/KGL_Production.h"
#include "platform/KGL_MusicClock.h"

#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Starts a program with stdin and stderr on /dev/null, stdout on `out` (or /dev/null when -1),
// `keep` left open for it, and DISPLAY set when given.
pid_t Spawn(const std::vector<std::string>& argv, int out, int keep, const std::string& display)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(out >= 0 ? out : devnull, 1);
    dup2(devnull, 2);
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keep)
            close(fd);
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> args(argv.size() + 1, nullptr);  // the last stays null
    for (size_t i = 0; i < argv.size(); ++i)
        args[i] = const_cast<char*>(argv[i].c_str());
    execvp(args[0], args.data());
    _exit(127);
}

// The private X server of scripts/private-x.sh (the one the tests, the soak and the sync rig use):
// the script's pid, and the display it prints once the server answers. Stopping the script
// (SIGTERM) stops the server and removes what it left.
pid_t StartXServer(std::string& display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const char* source = std::getenv("KAPLO_SOURCE");
    const std::string script = std::string(source ? source : KAPLO_SOURCE_DIR) + "/scripts/private-x.sh";
    const pid_t pid = Spawn({script}, fds[1], -1, "");
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    std::string pending;
    char buffer[256];
    const std::string exported = "export DISPLAY=";
    display.clear();
    // Read to the last line the script prints, its server's pid.
    bool whole = false;
    while (pid > 0 && !whole && poll(&p, 1, 60000) > 0) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            if (pending.rfind(exported, 0) == 0)
                display = pending.substr(exported.size(), end - exported.size());
            whole = whole || pending.rfind("KAPLO_SERVER_PID=", 0) == 0;
        }
    }
    if (!whole)
        display.clear();
    close(fds[0]);
    return pid;
}

void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// kaplo with its stdout on a pipe; returns its pid and the pipe's read end.
pid_t StartKaplo(const std::string& kaplo, const std::string& data, const std::string& display, int width,
                 int height, const std::vector<std::string>& extra, int& out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> args{kaplo, "--go", "--window", "--no-sound", "--trace", "--resolution", size, "--data", data};
    args.insert(args.end(), extra.begin(), extra.end());
    const pid_t pid = Spawn(args, fds[1], -1, display);
    close(fds[1]);
    out = fds[0];
    return pid;
}

// The marks of the first second are left out: they fire while the first frames are still costly.
constexpr double kWarmUpSeconds = 1.0;

// A control pipe of kaplo's own: commands written, answers read on kaplo's stdout.
class ControlPipe {
public:
    bool Open()
    {
        path = (fs::temp_directory_path() / ("kaplo-bench-control-" + std::to_string(getpid()))).string();
        fs::remove(path);
        fs::remove(path + ".out");
        if (mkfifo(path.c_str(), 0600) != 0)
            return false;
        // Read and write: the open does not wait for kaplo, and what is written waits in the pipe for it.
        fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
        return fd >= 0;
    }
    ~ControlPipe()
    {
        if (fd >= 0)
            close(fd);
        if (!path.empty()) {
            fs::remove(path);
            fs::remove(path + ".out");
        }
    }
    void Send(const std::string& command)
    {
        const std::string line = command + "\n";
        if (fd >= 0 && write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return;  // a full pipe drops the line: the next second asks again
    }
    // A `status` once a second.
    void AskStatusEachSecond()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastAsked < std::chrono::seconds(1))
            return;
        lastAsked = now;
        Send("status");
    }
    const std::string& Path() const { return path; }

private:
    std::string path;
    int fd = -1;
    std::chrono::steady_clock::time_point lastAsked{};
};

// The value after `name` in a status answer; false when it has none.
bool StatusFigure(const std::string& answer, const std::string& name, double& value)
{
    const size_t at = answer.find(" " + name + " ");
    return at != std::string::npos && std::sscanf(answer.c_str() + at + name.size() + 2, "%lf", &value) == 1;
}

// The marks of the production, and for each whether it lies at least a step after the one before.
struct TimedMarks {
    std::vector<Mark> marks;
    std::vector<bool> apart;
};

TimedMarks ReadMarks(const std::string& data, uint32_t bytesPerStep)
{
    TimedMarks timed;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile((fs::path(data) / kScriptPath).c_str(), bytes))
        return timed;
    timed.marks = ParseMarks(bytes).marks;
    for (size_t i = 0; i < timed.marks.size(); ++i)
        timed.apart.push_back(i == 0 || timed.marks[i].time >= timed.marks[i - 1].time + bytesPerStep);
    return timed;
}

// The lateness of the mark a trace line fired: the latest mark of that event before the position.
void NoteLateness(const TimedMarks& timed, uint32_t position, int event, double bytesPerSecond,
                  InteractiveSteps& result)
{
    for (size_t i = timed.marks.size(); i-- > 0;) {
        const Mark& mark = timed.marks[i];
        if (mark.time >= position || mark.event != event)
            continue;
        if (timed.apart[i])
            result.lateMilliseconds.push_back((position - mark.time) * 1000.0 / bytesPerSecond);
        return;
    }
}

// Reads trace lines ("step S pos P event E") until a mark `seconds` past the first one, or the
// time limit. The rate counts from the first mark after the warm-up.
void FollowTrace(int out, double bytesPerSecond, const TimedMarks& timed, double seconds, double limitSeconds,
                 ControlPipe* control, InteractiveSteps& result)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    std::string pending;
    char buffer[4096];
    pollfd p{out, POLLIN, 0};
    unsigned firstStep = 0;
    double firstAt = 0.0;
    while (std::chrono::steady_clock::now() < deadline && poll(&p, 1, 250) >= 0) {
        if (control && firstStep != 0)
            control->AskStatusEachSecond();
        if (!(p.revents & (POLLIN | POLLHUP)))
            continue;
        ssize_t n = read(out, buffer, sizeof buffer);
        if (n <= 0)
            return;
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            unsigned step = 0, position = 0;
            int event = -1;
            double figure = 0.0;
            const std::string line = pending.substr(0, end);
            if (line.rfind("ok step ", 0) == 0) {
                if (StatusFigure(line, "overlay_ms", figure))
                    result.overlayMilliseconds.push_back(figure);
                if (StatusFigure(line, "draw_ms", figure))
                    result.drawMilliseconds.push_back(figure);
                continue;
            }
            if (std::sscanf(line.c_str(), "step %u pos %u event %d", &step, &position, &event) != 3)
                continue;
            const double at = position / bytesPerSecond;
            if (at < kWarmUpSeconds)
                continue;
            NoteLateness(timed, position, event, bytesPerSecond, result);
            if (firstStep == 0) {
                firstStep = step;
                firstAt = at;
                continue;
            }
            if (at <= firstAt)
                continue;
            result.seconds = at - firstAt;
            result.stepsPerSecond = (step - firstStep) / result.seconds;
            result.ran = true;
            if (result.seconds >= seconds)
                return;
        }
    }
}
} // namespace

double MedianOf(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double InteractiveSteps::MedianLateness() const
{
    return MedianOf(lateMilliseconds);
}

InteractiveSteps MeasureInteractiveSteps(const std::string& kaplo, const std::string& data, int width, int height,
                                         double seconds, const std::vector<std::string>& extra,
                                         const std::vector<std::string>& studioCommands)
{
    InteractiveSteps result;
    const MusicFileInfo music = ReadMusicInfo((fs::path(data) / kMusicPath).c_str());
    if (!music.readable) {
        result.problem = "the production's music cannot be read";
        return result;
    }
    std::string display;
    const pid_t xvfb = StartXServer(display);
    if (display.empty()) {
        Stop(xvfb);
        result.problem = "the private X server did not start";
        return result;
    }
    std::vector<std::string> options = extra;
    ControlPipe control;
    if (!studioCommands.empty()) {
        if (!control.Open()) {
            Stop(xvfb);
            result.problem = "no control pipe could be made";
            return result;
        }
        options.insert(options.end(), {"--control", control.Path()});
        for (const std::string& command : studioCommands)
            control.Send(command);
    }
    int out = -1;
    const pid_t player = StartKaplo(kaplo, data, display, width, height, options, out);
    const TimedMarks timed = ReadMarks(data, music.BytesPerStep());
    if (player > 0)
        FollowTrace(out, music.BytesPerSecond(), timed, seconds, seconds * 4 + 120,
                    studioCommands.empty() ? nullptr : &control, result);
    else
        result.problem = "kaplo did not start";
    if (out >= 0)
        close(out);
    Stop(player);
    Stop(xvfb);
    if (!result.ran && result.problem.empty())
        result.problem = "kaplo printed no trace";
    return result;
}
