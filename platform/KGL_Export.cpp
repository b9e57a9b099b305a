/*
 * Pipes raw frames into an ffmpeg child that encodes them to a hidden temporary file, renamed to
 * the asked path once ffmpeg has ended without an error. A run is Start, AddStep for each step,
 * then Finish; Abandon undoes whatever has been set up and is what the destructor calls.
 * FramesThrough decides how many frames a step gets, so steps and frame rate need not match.
 * Signals are only noted in interrupted, which WriteAll and Finish check. ExportProgress stands
 * apart and turns counts into lines on stderr.
 */
#include "platform/KGL_Export.h"

#include "platform/KGL_Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <algorithm>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int kPipeBytes = 1 << 20;
constexpr double kPlainLineSeconds = 5.0;
constexpr double kBarRedrawSeconds = 0.1;
constexpr int kBarWidth = 30;

// Directories can carry the execute bit too, hence the test for a regular file.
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

// Must agree with the pixel format named in AddInputArguments, bgra with 4 bytes and rgb24 with 3,
// because AddStep checks the size of each frame against it.
size_t BytesPerPixel(ExportFrameLayout layout)
{
    return layout == ExportFrameLayout::BgraBottomRowFirst ? 4 : 3;
}

// The arguments that describe the frames on the pipe, and the picture filters they need.
void AddInputArguments(std::vector<std::string>& args, const VideoExportSettings& s)
{
    const bool bottomUp = s.layout == ExportFrameLayout::BgraBottomRowFirst;
    // Raw video has no header, so format, size and rate must be told. ffmpeg applies options to
    // the file that follows them, so they stand before -i.
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", bottomUp ? "bgra" : "rgb24", "-video_size",
                             std::to_string(s.width) + "x" + std::to_string(s.height), "-framerate",
                             std::to_string(s.framesPerSecond), "-i", "pipe:0"});
}

std::string PictureFilter(const VideoExportSettings& s)
{
    std::string filter;
    if (s.layout == ExportFrameLayout::BgraBottomRowFirst)
        filter = "vflip";  // ffmpeg turns the rows over by walking them backwards; nothing is copied
    // A 641x480 picture becomes 642x480, as ceil(641 / 2) * 2 is 642. The comma chains this filter
    // after vflip, so the extra row or column lands at the bottom or right of the upright picture.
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
    // Encoders that take both options get the defaults for what was left out. Others get a preset
    // or crf only when one was asked for, as they may not know the option. A negative crf means
    // unset; 0 is a real value and is passed on.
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


// The signal noted during an export, 0 while none came.
volatile std::sig_atomic_t interrupted = 0;
// Each index here pairs with the same index in previousActions, for saving as well as for
// restoring.
const int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[std::size(kInterruptSignals)];
bool handlersInstalled = false;

// Does nothing but store the number, since little else is allowed inside a signal handler; the
// export acts on it later.
void NoteInterrupt(int signal)
{
    interrupted = signal;
}

// Counts the frames that start before the given number of steps has passed, as a division rounded
// up. At 25 steps a second and 30 frames a second, 1 to 5 steps give 2, 3, 4, 5 and 6 frames, so
// the steps get 2, 1, 1, 1 and 1.
int64_t FramesThrough(uint64_t steps, int framesPerSecond)
{
    // Frame i (time i / fps) belongs to step k when (k - 1) / 25 <= i / fps < k / 25.
    return int64_t((steps * uint64_t(framesPerSecond) + kStepsPerSecond - 1) / kStepsPerSecond);
}
} // namespace

void CatchInterrupts()
{
    // A second installation would save our own handler as the previous one, and the real one could
    // not be restored.
    if (handlersInstalled)
        return;
    interrupted = 0;
    // The flags stay zero, without SA_RESTART, so a signal makes a blocked write return EINTR and
    // WriteAll gets to look at interrupted.
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kInterruptSignals); ++i)
        sigaction(kInterruptSignals[i], &action, &previousActions[i]);
    // A stopped child must turn into a write error, and a file grown past the size limit into a
    // failed write, not end kaplo.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    handlersInstalled = true;
}

// Restores the three interrupt signals only: SIGPIPE and SIGXFSZ stay ignored. interrupted keeps
// its value too, so InterruptSignal can still be asked after the export has ended.
void ReleaseInterrupts()
{
    if (!handlersInstalled)
        return;
    for (size_t i = 0; i < std::size(kInterruptSignals); ++i)
        sigaction(kInterruptSignals[i], &previousActions[i], nullptr);
    handlersInstalled = false;
}

int InterruptSignal()
{
    return interrupted;
}

std::string FfmpegFailureText(int status, const std::string& lastMessage)
{
    // Codes above 128 are worded as a stop by a signal, following the shell's convention: 143 is
    // 128 + 15, which is SIGTERM.
    std::string text = status > 128 ? "ffmpeg was stopped by " + DescribeEnd(status)
                                    : "ffmpeg failed (" + DescribeEnd(status) + ")";
    if (!lastMessage.empty())
        text += ": " + lastMessage;
    return text;
}

// Looks for the more specific messages first, because "Error writing" would also match the line
// about the trailer. Finish asks this after an exit status of 0, to catch a write error that the
// status did not show.
std::string FfmpegWriteError(int messagesFd)
{
    for (const char* text : {"Error closing file", "Error writing trailer", "Error writing"}) {
        std::string line = CapturedLineWith(messagesFd, text);
        if (!line.empty())
            return line;
    }
    return {};
}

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
    // begin ends one past the size, so the entry after the last colon is looked at too. Empty
    // entries are skipped, and the first directory with a match wins.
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

// Cuts the music at the start time, moves its timestamps back to zero, then pads it with silence
// to the length of the video. A start of 10 and a video of 4 seconds give
// atrim=start=10.000000:duration=4.000000, asetpts=PTS-STARTPTS and apad=whole_dur=4.000000,
// joined by commas. A negative length means it is unknown, and the music is neither cut at the end
// nor padded.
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

// Subtracting two running totals keeps rounding from adding up over a long video. Below 25 frames
// a second some steps get none: at 10 a second the totals after steps 1, 2 and 3 are 1, 1 and 2,
// so step 2 adds no frame.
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

// Returns false so that a caller can store the reason and give up in one statement.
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
        // The maps take the picture from the pipe and the sound from the music file, so a cover
        // image in that file is not taken for the video. The file: prefix keeps a name with a
        // colon from being read as a protocol.
        args.insert(args.end(), {"-i", "file:" + settings.musicPath, "-map", "0:v:0", "-map", "1:a:0", "-af",
                                 MusicFilter(settings.musicStartSeconds, videoSeconds)});
    }
    AddEncoderArguments(args, settings);
    if (fs::path(settings.outputPath).extension().empty())
        args.insert(args.end(), {"-f", "mp4"});  // no extension to pick the container from
    args.push_back("file:" + target);
    return args;
}

std::vector<std::string> JoinArguments(const std::string& ffmpeg, const VideoExportSettings& settings,
                                       const std::string& listPath, bool withMusic, const std::string& target)
{
    // The concat input reads the names of the parts from the list file; -safe 0 lets that list
    // hold absolute paths and unusual names.
    std::vector<std::string> args = {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
                                     "concat", "-safe", "0", "-i", "file:" + listPath};
    if (withMusic) {
        const double videoSeconds = double(settings.totalFrames) / settings.framesPerSecond;
        args.insert(args.end(), {"-i", "file:" + settings.musicPath, "-map", "0:v:0", "-map", "1:a:0", "-af",
                                 MusicFilter(settings.musicStartSeconds, videoSeconds)});
    }
    // The parts are already encoded, so their video is joined without encoding it again.
    args.insert(args.end(), {"-c:v", "copy"});
    if (fs::path(settings.outputPath).extension().empty())
        args.insert(args.end(), {"-f", "mp4"});
    args.push_back("file:" + target);
    return args;
}

// For out/demo.mp4 and process 123 this gives out/.demo.partial-123.mp4. Staying in the same
// directory lets Finish rename the file without copying, the process number keeps two runs apart,
// and the kept extension lets ffmpeg pick the container.
std::string TemporaryNameBeside(const std::string& path)
{
    const fs::path output(path);
    const fs::path dir = output.has_parent_path() ? output.parent_path() : fs::path(".");
    return (dir / ("." + output.stem().string() + ".partial-" + std::to_string(getpid()) + output.extension().string()))
        .string();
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
    // From before ffmpeg or its file exist, a signal is the export's to handle: it stops
    // ffmpeg, removes the file and says the export was interrupted.
    CatchInterrupts();
    if (!CreateTemporaryFile())
        return false;
    std::error_code ignored;
    // A music path that is not a regular file gives a video without sound, not a failure.
    const bool withMusic = !settings.musicPath.empty() && fs::is_regular_file(settings.musicPath, ignored);
    return Spawn(FfmpegArguments(ffmpeg, settings, withMusic, temporaryPath));
}

// The hidden name beside the asked one that ffmpeg writes to, created empty to learn early
// whether the video can be written there.
bool VideoExport::CreateTemporaryFile()
{
    const fs::path output(settings.outputPath);
    std::error_code ignored;
    // A path that ends in a slash has an empty file name and is refused here as well.
    if (output.filename().empty() || fs::is_directory(output, ignored))
        return Fail("kaplo: cannot write the video " + settings.outputPath + ": it is a directory");
    temporaryPath = TemporaryNameBeside(settings.outputPath);
    int probe = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (probe < 0) {
        // The reason is taken before other calls can change errno. Clearing the path then tells
        // Abandon that there is no file to remove.
        const std::string reason = std::strerror(errno);
        temporaryPath.clear();
        return Fail("kaplo: cannot write the video " + settings.outputPath + ": " + reason);
    }
    close(probe);
    return true;
}

// Starts args[0] with the frames pipe on its stdin, its stdout on /dev/null and its messages kept
// for the line that says why it failed.
bool VideoExport::Spawn(const std::vector<std::string>& args)
{
    int fds[2];
    // Close-on-exec keeps the write end out of ffmpeg; if the child held a copy of it, it would
    // never see the end of its own input.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        Abandon();
        return Fail(std::string("kaplo: cannot start ffmpeg: ") + std::strerror(errno));
    }
    messagesFd = MakeCaptureFile();
    SpawnFiles files;
    files.in = fds[0];
    files.err = messagesFd;
    std::string spawnError;
    const pid_t child = SpawnProgram(args, files, true, spawnError);
    // With our copy of the read end closed, a write fails as soon as ffmpeg is gone, where it
    // would otherwise fill the pipe and block.
    close(fds[0]);
    if (child < 0) {
        close(fds[1]);
        Abandon();
        return Fail("kaplo: cannot start " + args[0] + ": " + spawnError);
    }
    pid = child;
    pipeFd = fds[1];
    fcntl(pipeFd, F_SETPIPE_SZ, kPipeBytes);  // fewer wake-ups; the default size works too
    return true;
}

// ffmpeg stopped taking frames: the line names what ended it, and nothing is left behind.
bool VideoExport::FailStopped()
{
    // Closed before waiting, so an ffmpeg that still reads sees the end of its input and can exit.
    // The text is built before Abandon, which closes the file holding the messages.
    close(pipeFd);
    pipeFd = -1;
    const int status = WaitForFfmpeg();
    const std::string text = "kaplo: cannot write the video " + settings.outputPath + ": " +
                             FfmpegFailureText(status, LastCapturedLine(messagesFd));
    Abandon();
    return Fail(text);
}

bool VideoExport::WriteAll(const uint8_t* bytes, size_t size)
{
    // The pipe may take only part of a frame, so the rest is offered again. An interrupted write
    // comes back round to the check of interrupted.
    while (size > 0) {
        if (interrupted)
            return Fail("kaplo: the export of " + settings.outputPath + " was interrupted; no video written");
        ssize_t n = write(pipeFd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return FailStopped();
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool VideoExport::AddStep(std::span<const uint8_t> pixels)
{
    if (pipeFd < 0)
        return Fail("kaplo: the video export is not running");
    // ffmpeg cuts the stream into frames by byte count alone, so one frame of the wrong size would
    // shift all that follow.
    if (pixels.size() != size_t(settings.width) * size_t(settings.height) * BytesPerPixel(settings.layout))
        return Fail("kaplo: a frame of " + std::to_string(pixels.size()) + " bytes does not fit the video size");
    // Counted first, so steps are numbered from 1: with a stepOffset of 2 the first call is step
    // 3, which at 30 frames a second holds frame 3 alone.
    ++stepsAdded;
    const uint64_t step = settings.stepOffset + stepsAdded;
    int64_t first = FramesThrough(step - 1, settings.framesPerSecond);
    int64_t end = FramesThrough(step, settings.framesPerSecond);
    // Keeps only the frames from firstFrame up to, but not including, firstFrame + totalFrames, so
    // an export can cover one stretch of a longer video. A negative totalFrames leaves the end
    // open.
    first = std::max(first, settings.firstFrame);
    if (settings.totalFrames >= 0)
        end = std::min(end, settings.firstFrame + settings.totalFrames);
    // The same picture is repeated for every frame of the step, and not written at all when the
    // step has none.
    for (int64_t frame = first; frame < end; ++frame) {
        if (!WriteAll(pixels.data(), pixels.size()))
            return false;
        ++framesWritten;
    }
    return true;
}

int VideoExport::WaitForFfmpeg()
{
    const int status = WaitProgram(pid);
    // Once waited for, the process number may be given to another program; resetting it keeps
    // Abandon from signalling that one.
    pid = -1;
    return status;
}

bool VideoExport::Finish()
{
    if (pipeFd < 0)
        return Fail("kaplo: the video export is not running");
    if (framesWritten == 0) {
        Abandon();
        return Fail("kaplo: cannot write the video " + settings.outputPath + ": the run drew no frame");
    }
    // Closing the pipe is how ffmpeg learns that the video is complete; waiting first would hang
    // both sides.
    close(pipeFd);
    pipeFd = -1;
    const int status = WaitForFfmpeg();
    std::error_code ignored;
    // Asked before the status, so an interrupted export is reported as such whatever ffmpeg
    // returned.
    if (interrupted) {
        Abandon();
        return Fail("kaplo: the export of " + settings.outputPath + " was interrupted; no video written");
    }
    if (status != 0) {
        const std::string text = "kaplo: cannot write the video " + settings.outputPath + ": " +
                                 FfmpegFailureText(status, LastCapturedLine(messagesFd));
        Abandon();
        return Fail(text);
    }
    if (const std::string writeError = FfmpegWriteError(messagesFd); !writeError.empty()) {
        const std::string text = "kaplo: cannot write the video " + settings.outputPath + ": ffmpeg could not finish it: " +
                                 writeError;
        Abandon();
        return Fail(text);
    }
    ReleaseInterrupts();
    // Replaces an existing video in one step, so an older file at that path stays whole until the
    // new one is ready.
    if (std::rename(temporaryPath.c_str(), settings.outputPath.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        fs::remove(temporaryPath, ignored);
        temporaryPath.clear();
        return Fail("kaplo: cannot write the video " + settings.outputPath + ": " + reason);
    }
    temporaryPath.clear();
    return true;
}

// Works from any state, because each part is undone only if it exists and is then marked as gone,
// so repeating it does no harm. ffmpeg is stopped and waited for before its file is removed, so it
// cannot go on writing to it.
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
    if (messagesFd >= 0) {
        close(messagesFd);
        messagesFd = -1;
    }
    ReleaseInterrupts();
}

ExportProgress::ExportProgress(int64_t steps, int64_t frames, bool terminal)
    : totalSteps(steps), totalFrames(frames), toTerminal(terminal)
{
}

std::string ExportProgress::Line(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed) const
{
    const double videoSeconds = double(stepsDone) / kStepsPerSecond;
    // 250 steps are 10 seconds of video; done in 4 seconds that is 2.5x. With no time elapsed the
    // speed is shown as 0.
    const double speed = secondsElapsed > 0.0 ? videoSeconds / secondsElapsed : 0.0;
    char text[256];
    std::string line;
    if (totalSteps > 0) {
        double done = double(stepsDone) / double(totalSteps);
        // More steps than planned would make the count of dashes below negative, which as a size_t
        // is enormous.
        if (done > 1.0)
            done = 1.0;
        if (toTerminal) {
            // Rounded down: 50 of 200 steps give int(0.25 * 30) = 7 marks and 23 dashes.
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
        // Assumes the steps left take as long as those done: 50 of 200 steps in 10 seconds leave
        // 150 * 10 / 50 = 30 seconds. Past the planned end it shows zero.
        line += "  " + ClockText(left > 0 ? double(left) * secondsElapsed / double(stepsDone) : 0.0) + " left";
    }
    return line;
}

void ExportProgress::Update(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed)
{
    const double every = toTerminal ? kBarRedrawSeconds : kPlainLineSeconds;
    // A negative lastShown means that Update has not run yet, so a terminal gets its bar at once.
    if (lastShown >= 0.0 && secondsElapsed - lastShown < every)
        return;
    if (lastShown < 0.0 && !toTerminal) {
        lastShown = secondsElapsed;  // the first plain line comes after a few seconds
        return;
    }
    lastShown = secondsElapsed;
    const std::string line = Line(stepsDone, framesDone, secondsElapsed);
    // The carriage return goes back to the start of the line and the escape sequence erases what a
    // longer earlier line left behind.
    if (toTerminal)
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
    else
        std::fprintf(stderr, "kaplo: export %s\n", line.c_str());
    std::fflush(stderr);
}

// Shows the final counts however recently Update wrote, and ends the terminal's line so that later
// output starts on a new one.
void ExportProgress::Done(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed)
{
    const std::string line = Line(stepsDone, framesDone, secondsElapsed);
    if (toTerminal)
        std::fprintf(stderr, "\r%s\033[K\n", line.c_str());
    else
        std::fprintf(stderr, "kaplo: export %s\n", line.c_str());
    std::fflush(stderr);
}

std::string ClockText(double seconds)
{
    // Rounds to the nearest second before splitting, so 59.6 shows as 1:00 and not 0:60; 3661
    // shows as 1:01:01. Negative times show as 0:00.
    const long total = seconds > 0.0 ? long(seconds + 0.5) : 0;
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}
