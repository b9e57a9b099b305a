#include "platform/KGL_Export.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {
constexpr int kPipeBytes = 1 << 20;
constexpr double kPlainLineSeconds = 5.0;
constexpr double kBarRedrawSeconds = 0.1;
constexpr int kBarWidth = 30;

bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Codecs whose default pixel format most players cannot show: they get 4:2:0, whose
// chroma halves need even sides (an odd side gets one black row or column).
bool WantsYuv420(const std::string& codec)
{
    return codec == "libx264" || codec == "libx265" || codec == "h264" || codec == "hevc";
}

size_t BytesPerPixel(ExportFrameLayout layout)
{
    return layout == ExportFrameLayout::BgraBottomRowFirst ? 4 : 3;
}

// The arguments that describe the frames on the pipe, and the picture filters they need.
void AddInputArguments(std::vector<std::string>& args, const VideoExportSettings& s)
{
    const bool bottomUp = s.layout == ExportFrameLayout::BgraBottomRowFirst;
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", bottomUp ? "bgra" : "rgb24", "-video_size",
                             std::to_string(s.width) + "x" + std::to_string(s.height), "-framerate",
                             std::to_string(s.framesPerSecond), "-i", "pipe:0"});
}

std::string PictureFilter(const VideoExportSettings& s)
{
    std::string filter;
    if (s.layout == ExportFrameLayout::BgraBottomRowFirst)
        filter = "vflip";  // ffmpeg turns the rows over by walking them backwards; nothing is copied
    if (WantsYuv420(s.videoCodec) && (s.width % 2 || s.height % 2))
        filter += std::string(filter.empty() ? "" : ",") + "pad=ceil(iw/2)*2:ceil(ih/2)*2";
    return filter;
}

void AddEncoderArguments(std::vector<std::string>& args, const VideoExportSettings& s)
{
    if (const std::string filter = PictureFilter(s); !filter.empty())
        args.insert(args.end(), {"-vf", filter});
    if (WantsYuv420(s.videoCodec))
        args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    args.insert(args.end(), {"-c:v", s.videoCodec});
    const bool defaults = TakesPresetAndCrf(s.videoCodec);
    if (!s.preset.empty() || defaults)
        args.insert(args.end(), {"-preset", s.preset.empty() ? kDefaultExportPreset : s.preset});
    if (s.crf >= 0 || defaults)
        args.insert(args.end(), {"-crf", std::to_string(s.crf >= 0 ? s.crf : kDefaultExportCrf)});
}

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

std::string Clock(double seconds)
{
    if (seconds < 0.0)
        seconds = 0.0;
    long total = long(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

// Ctrl-C, a hang-up or a polite kill during an export: noted here, and the export ends at the next
// frame with its temporary file removed, instead of kaplo dying with a half file beside the asked name.
volatile std::sig_atomic_t interrupted = 0;
const int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[std::size(kInterruptSignals)];
bool handlersInstalled = false;

void NoteInterrupt(int)
{
    interrupted = 1;
}

void InstallInterruptHandlers()
{
    if (handlersInstalled)
        return;
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kInterruptSignals); ++i)
        sigaction(kInterruptSignals[i], &action, &previousActions[i]);
    handlersInstalled = true;
}

void RestoreInterruptHandlers()
{
    if (!handlersInstalled)
        return;
    for (size_t i = 0; i < std::size(kInterruptSignals); ++i)
        sigaction(kInterruptSignals[i], &previousActions[i], nullptr);
    handlersInstalled = false;
}

int64_t FramesThrough(uint64_t steps, int framesPerSecond)
{
    // Frame i (time i / fps) belongs to step k when (k - 1) / 25 <= i / fps < k / 25.
    return int64_t((steps * uint64_t(framesPerSecond) + kStepsPerSecond - 1) / kStepsPerSecond);
}
} // namespace

bool TakesPresetAndCrf(const std::string& codec)
{
    return codec == "libx264" || codec == "libx265";
}

std::string FindFfmpeg()
{
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::string list = path;
    size_t begin = 0;
    while (begin <= list.size()) {
        size_t end = list.find(':', begin);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(begin, end - begin);
        if (!dir.empty()) {
            std::string candidate = dir + "/ffmpeg";
            if (IsExecutableFile(candidate))
                return candidate;
        }
        begin = end + 1;
    }
    return {};
}

const char* FfmpegMissingText()
{
    return "kaplo: --export needs the ffmpeg program, which is not on the PATH; install it "
           "(Debian and Ubuntu: sudo apt-get install ffmpeg) and try again";
}

std::string MusicFilter(double startSeconds, double videoSeconds)
{
    std::string filter = "atrim=start=" + Seconds(startSeconds);
    if (videoSeconds >= 0.0)
        filter += ":duration=" + Seconds(videoSeconds);
    filter += ",asetpts=PTS-STARTPTS";
    if (videoSeconds >= 0.0)
        filter += ",apad=whole_dur=" + Seconds(videoSeconds);
    return filter;
}

int FramesForStep(uint64_t step, int framesPerSecond)
{
    if (step == 0 || framesPerSecond <= 0)
        return 0;
    return int(FramesThrough(step, framesPerSecond) - FramesThrough(step - 1, framesPerSecond));
}

VideoExport::~VideoExport()
{
    Abandon();
}

bool VideoExport::Fail(const std::string& text)
{
    error = text;
    return false;
}

std::vector<std::string> FfmpegArguments(const std::string& ffmpeg, const VideoExportSettings& settings,
                                         bool withMusic, const std::string& target)
{
    std::vector<std::string> args = {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    AddInputArguments(args, settings);
    if (withMusic) {
        const double videoSeconds =
            settings.totalFrames < 0 ? -1.0 : double(settings.totalFrames) / settings.framesPerSecond;
        args.insert(args.end(), {"-i", "file:" + settings.musicPath, "-map", "0:v:0", "-map", "1:a:0", "-af",
                                 MusicFilter(settings.musicStartSeconds, videoSeconds)});
    }
    AddEncoderArguments(args, settings);
    if (fs::path(settings.outputPath).extension().empty())
        args.insert(args.end(), {"-f", "mp4"});  // no extension to pick the container from
    args.push_back("file:" + target);
    return args;
}

bool VideoExport::Start(const VideoExportSettings& wanted)
{
    settings = wanted;
    const std::string ffmpeg = FindFfmpeg();
    if (ffmpeg.empty())
        return Fail(FfmpegMissingText());
    if (settings.width <= 0 || settings.height <= 0 || settings.framesPerSecond <= 0)
        return Fail("kaplo: cannot export a video of " + std::to_string(settings.width) + "x" +
                    std::to_string(settings.height) + " at " + std::to_string(settings.framesPerSecond) +
                    " frames a second");
    if (!CreateTemporaryFile())
        return false;
    std::error_code ignored;
    const bool withMusic = !settings.musicPath.empty() && fs::is_regular_file(settings.musicPath, ignored);
    return Spawn(FfmpegArguments(ffmpeg, settings, withMusic, temporaryPath));
}

// The hidden name beside the asked one that ffmpeg writes to, created empty to learn early
// whether the video can be written there.
bool VideoExport::CreateTemporaryFile()
{
    const fs::path output(settings.outputPath);
    std::error_code ignored;
    if (output.filename().empty() || fs::is_directory(output, ignored))
        return Fail("kaplo: cannot write the video " + settings.outputPath + ": it is a directory");
    const fs::path dir = output.has_parent_path() ? output.parent_path() : fs::path(".");
    temporaryPath = (dir / ("." + output.stem().string() + ".partial-" + std::to_string(getpid()) +
                            output.extension().string()))
                        .string();
    int probe = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (probe < 0) {
        const std::string reason = std::strerror(errno);
        temporaryPath.clear();
        return Fail("kaplo: cannot write the video " + settings.outputPath + ": " + reason);
    }
    close(probe);
    return true;
}

// Starts args[0] with the frames pipe on its stdin and its stdout on /dev/null.
bool VideoExport::Spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        Abandon();
        return Fail(std::string("kaplo: cannot start ffmpeg: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // ffmpeg gets its own process group, so a Ctrl-C on the terminal reaches kaplo alone, which then
    // stops ffmpeg and removes the temporary file; and the default signal actions kaplo may have changed.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    for (int signal : kInterruptSignals)
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    int spawned = posix_spawn(&child, args[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (spawned != 0) {
        close(fds[1]);
        Abandon();
        return Fail("kaplo: cannot start " + args[0] + ": " + std::strerror(spawned));
    }
    pid = child;
    pipeFd = fds[1];
    fcntl(pipeFd, F_SETPIPE_SZ, kPipeBytes);  // fewer wake-ups; the default size works too
    // A stopped ffmpeg must turn into a write error, not end kaplo.
    std::signal(SIGPIPE, SIG_IGN);
    InstallInterruptHandlers();
    return true;
}

bool VideoExport::WriteAll(const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        if (interrupted)
            return Fail("kaplo: the export of " + settings.outputPath + " was interrupted; no video written");
        ssize_t n = write(pipeFd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail("kaplo: cannot write the video " + settings.outputPath +
                        ": ffmpeg stopped taking frames (its message is above)");
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool VideoExport::AddStep(std::span<const uint8_t> pixels)
{
    if (pipeFd < 0)
        return Fail("kaplo: the video export is not running");
    if (pixels.size() != size_t(settings.width) * size_t(settings.height) * BytesPerPixel(settings.layout))
        return Fail("kaplo: a frame of " + std::to_string(pixels.size()) + " bytes does not fit the video size");
    ++stepsAdded;
    const int copies = FramesForStep(stepsAdded, settings.framesPerSecond);
    for (int i = 0; i < copies; ++i) {
        if (!WriteAll(pixels.data(), pixels.size()))
            return false;
        ++framesWritten;
    }
    return true;
}

int VideoExport::WaitForFfmpeg()
{
    if (pid <= 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            pid = -1;
            return -1;
        }
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool VideoExport::Finish()
{
    if (pipeFd < 0)
        return Fail("kaplo: the video export is not running");
    if (framesWritten == 0) {
        Abandon();
        return Fail("kaplo: cannot write the video " + settings.outputPath + ": the run drew no frame");
    }
    close(pipeFd);
    pipeFd = -1;
    const int status = WaitForFfmpeg();
    std::error_code ignored;
    if (interrupted) {
        Abandon();
        return Fail("kaplo: the export of " + settings.outputPath + " was interrupted; no video written");
    }
    RestoreInterruptHandlers();
    if (status != 0) {
        fs::remove(temporaryPath, ignored);
        temporaryPath.clear();
        return Fail("kaplo: cannot write the video " + settings.outputPath + ": ffmpeg failed (status " +
                    std::to_string(status) + "; its message is above)");
    }
    if (std::rename(temporaryPath.c_str(), settings.outputPath.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        fs::remove(temporaryPath, ignored);
        temporaryPath.clear();
        return Fail("kaplo: cannot write the video " + settings.outputPath + ": " + reason);
    }
    temporaryPath.clear();
    return true;
}

void VideoExport::Abandon()
{
    if (pipeFd >= 0) {
        close(pipeFd);
        pipeFd = -1;
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
        WaitForFfmpeg();
    }
    if (!temporaryPath.empty()) {
        std::error_code ignored;
        fs::remove(temporaryPath, ignored);
        temporaryPath.clear();
    }
    RestoreInterruptHandlers();
}

ExportProgress::ExportProgress(int64_t steps, int64_t frames, bool terminal)
    : totalSteps(steps), totalFrames(frames), toTerminal(terminal)
{
}

std::string ExportProgress::Line(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed) const
{
    const double videoSeconds = double(stepsDone) / kStepsPerSecond;
    const double speed = secondsElapsed > 0.0 ? videoSeconds / secondsElapsed : 0.0;
    char text[256];
    std::string line;
    if (totalSteps > 0) {
        double done = double(stepsDone) / double(totalSteps);
        if (done > 1.0)
            done = 1.0;
        if (toTerminal) {
            int filled = int(done * kBarWidth);
            line += "[" + std::string(size_t(filled), '#') + std::string(size_t(kBarWidth - filled), '-') + "] ";
        }
        std::snprintf(text, sizeof text, "%3d%%  frame %llu/%lld", int(done * 100.0),
                      static_cast<unsigned long long>(framesDone), static_cast<long long>(totalFrames));
        line += text;
    } else {
        std::snprintf(text, sizeof text, "frame %llu", static_cast<unsigned long long>(framesDone));
        line += text;
    }
    std::snprintf(text, sizeof text, "  %.1fx real time", speed);
    line += text;
    if (totalSteps > 0 && stepsDone > 0) {
        const int64_t left = totalSteps - int64_t(stepsDone);
        line += "  " + Clock(left > 0 ? double(left) * secondsElapsed / double(stepsDone) : 0.0) + " left";
    }
    return line;
}

void ExportProgress::Update(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed)
{
    const double every = toTerminal ? kBarRedrawSeconds : kPlainLineSeconds;
    if (lastShown >= 0.0 && secondsElapsed - lastShown < every)
        return;
    if (lastShown < 0.0 && !toTerminal) {
        lastShown = secondsElapsed;  // the first plain line comes after a few seconds
        return;
    }
    lastShown = secondsElapsed;
    const std::string line = Line(stepsDone, framesDone, secondsElapsed);
    if (toTerminal)
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
    else
        std::fprintf(stderr, "kaplo: export %s\n", line.c_str());
    std::fflush(stderr);
}

void ExportProgress::Done(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed)
{
    const std::string line = Line(stepsDone, framesDone, secondsElapsed);
    if (toTerminal)
        std::fprintf(stderr, "\r%s\033[K\n", line.c_str());
    else
        std::fprintf(stderr, "kaplo: export %s\n", line.c_str());
    std::fflush(stderr);
}
