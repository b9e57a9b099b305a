/*
 * Makes a video by running ffmpeg as a child process and writing raw frames to its standard input.
 * Start checks the settings, takes over the signals, creates a temporary file for the output and
 * spawns ffmpeg on it; AddFrame pushes the pixels through the pipe; Finish closes the pipe, waits,
 * and puts the temporary in the asked place once ffmpeg has ended without an error. Abandon undoes
 * whatever stage was reached and is also what the destructor runs. The free functions build
 * ffmpeg's arguments and word its failures without touching a running export.
 */
#include "platform/KGL_Export.h"

#include "platform/KGL_AtomicFile.h"
#include "platform/KGL_Spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <filesystem>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int kPollMilliseconds = 100;  // how soon a write blocked on a full pipe sees an interrupt or a cancel

// The largest pipe an unprivileged process may ask for (/proc/sys/fs/pipe-max-size); 0 when unknown.
size_t PipeSizeLimit()
{
    std::FILE* file = std::fopen("/proc/sys/fs/pipe-max-size", "r");
    if (!file)
        return 0;
    unsigned long long bytes = 0;
    const bool read = std::fscanf(file, "%llu", &bytes) == 1;
    std::fclose(file);
    return read ? size_t(bytes) : 0;
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    // Search permission on a directory passes the X_OK test as well, so the regular-file test is
    // what rules out a folder named ffmpeg.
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
    // Raw video has no header, so ffmpeg must be told the pixel format, size and rate, and as
    // input options they have to stand before the -i they describe.
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", bottomUp ? "bgra" : "rgb24", "-video_size",
                             std::to_string(s.width) + "x" + std::to_string(s.height), "-framerate",
                             std::to_string(s.framesPerSecond), "-i", "pipe:0"});
}

// Filters are joined by commas and run in order; "" means that none is needed. A 641x480
// bottom-row-first frame for libx264 gives "vflip,pad=ceil(iw/2)*2:ceil(ih/2)*2", which makes the
// picture 642x480.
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
    if (s.encoderThreads > 0)
        args.insert(args.end(), {"-threads", std::to_string(s.encoderThreads)});
    // A preset or CRF that was asked for goes to whatever codec is set, while the defaults go just
    // to the codecs in TakesPresetAndCrf. CRF 0 is a real value, so a negative one stands for "not
    // set".
    const bool defaults = TakesPresetAndCrf(s.videoCodec);
    if (!s.preset.empty() || defaults)
        args.insert(args.end(), {"-preset", s.preset.empty() ? kDefaultExportPreset : s.preset});
    if (s.crf >= 0 || defaults)
        args.insert(args.end(), {"-crf", std::to_string(s.crf >= 0 ? s.crf : kDefaultExportCrf)});
}

std::string Seconds(double seconds)
{
    char text[32];
    // Fixed notation to the microsecond, never an exponent: 1.5 becomes "1.500000".
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}


} // namespace

std::string FfmpegFailureText(int status, const std::string& lastMessage)
{
    std::string text = SignalOfStatus(status) ? "ffmpeg was stopped by " + DescribeEnd(status)
                                    : "ffmpeg failed (" + DescribeEnd(status) + ")";
    if (!lastMessage.empty())
        text += ": " + lastMessage;
    return text;
}

// Finish asks this after an exit status of 0, so that a write error ffmpeg merely logged still
// fails the export. The shortest text comes last because it also matches the trailer's line.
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

// Walks the PATH in order and returns the first executable ffmpeg, or "" when there is none or
// PATH is unset. Empty entries, which a shell would read as the current folder, are skipped.
std::string FindFfmpeg()
{
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::string list = path;
    size_t begin = 0;
    // The last entry ends at list.size(), so begin becomes one more than that and the loop stops;
    // begin equal to the size is the empty entry after a final colon.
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

// For a start of 10 and a video of 60 seconds:
// "atrim=start=10.000000:duration=60.000000,asetpts=PTS-STARTPTS,apad=whole_dur=60.000000". The
// trimmed sound keeps its old timestamps, so asetpts moves it back to 0, and apad fills up with
// silence when the music is shorter than the video. A negative length means unknown: the music is
// neither cut at the end nor padded.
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

VideoExport::~VideoExport()
{
    Abandon();
}

bool VideoExport::Fail(const std::string& text)
{
    error = text;
    return false;
}

// The container depends on the extension of the asked path, not of target, which is the temporary
// file when Start calls this.
std::vector<std::string> FfmpegArguments(const std::string& ffmpeg, const VideoExportSettings& settings,
                                         bool withMusic, const std::string& target)
{
    std::vector<std::string> args = {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    AddInputArguments(args, settings);
    if (withMusic) {
        const double videoSeconds =
            settings.totalFrames < 0 ? -1.0 : double(settings.totalFrames) / settings.framesPerSecond;
        // Input 0 is the frames on the pipe and input 1 the music, so the music's -i must come
        // after the one from AddInputArguments. The maps take one stream from each, leaving out a
        // cover picture in the music file.
        args.insert(args.end(), {"-i", "file:" + settings.musicPath, "-map", "0:v:0", "-map", "1:a:0", "-af",
                                 MusicFilter(settings.musicStartSeconds, videoSeconds)});
    }
    AddEncoderArguments(args, settings);
    if (fs::path(settings.outputPath).extension().empty())
        args.insert(args.end(), {"-f", "mp4"});  // no extension to pick the container from
    // The "file:" prefix keeps ffmpeg from reading a name with a colon as a protocol or one with a
    // leading dash as an option.
    args.push_back("file:" + target);
    return args;
}

// Joins the videos named in a concat list. The picture stream is copied as it is, so the encoder
// settings and picture filters play no part here; "-safe 0" lets the list hold absolute paths.
std::vector<std::string> JoinArguments(const std::string& ffmpeg, const VideoExportSettings& settings,
                                       const std::string& listPath, bool withMusic, const std::string& target)
{
    std::vector<std::string> args = {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
                                     "concat", "-safe", "0", "-i", "file:" + listPath};
    if (withMusic) {
        const double videoSeconds = double(settings.totalFrames) / settings.framesPerSecond;
        args.insert(args.end(), {"-i", "file:" + settings.musicPath, "-map", "0:v:0", "-map", "1:a:0", "-af",
                                 MusicFilter(settings.musicStartSeconds, videoSeconds)});
    }
    args.insert(args.end(), {"-c:v", "copy"});
    if (fs::path(settings.outputPath).extension().empty())
        args.insert(args.end(), {"-f", "mp4"});
    args.push_back("file:" + target);
    return args;
}

bool VideoExport::Start(const VideoExportSettings& wanted)
{
    settings = wanted;
    // A Cancel that came before Start does not count against the new export.
    cancelled.store(false);
    const std::string ffmpeg = FindFfmpeg();
    if (ffmpeg.empty())
        return Fail(FfmpegMissingText());
    if (settings.width <= 0 || settings.height <= 0 || settings.framesPerSecond <= 0)
        return Fail("kaplo: cannot export a video of " + std::to_string(settings.width) + "x" +
                    std::to_string(settings.height) + " at " + std::to_string(settings.framesPerSecond) +
                    " frames a second");
    // From before ffmpeg or its file exist, a signal is the export's to handle: it stops
    // ffmpeg, removes the file and says the export was interrupted.
    if (!signalsTaken) {
        // Taken once: a second take would save the export's own mode as the one to return to.
        signalsBefore = UseSignalMode(SignalMode::Interrupting);
        signalsTaken = true;
    }
    if (!CreateTemporaryFile())
        return false;
    std::error_code ignored;
    // A music path that names no regular file gives a video without sound rather than an error.
    const bool withMusic = !settings.musicPath.empty() && fs::is_regular_file(settings.musicPath, ignored);
    return Spawn(FfmpegArguments(ffmpeg, settings, withMusic, temporaryPath));
}

// The atomic writer's temporary file beside the asked one that ffmpeg writes to, created empty
// to learn early whether the video can be written there.
bool VideoExport::CreateTemporaryFile()
{
    const fs::path output(settings.outputPath);
    std::error_code ignored;
    // A path such as "videos/" has an empty filename, so it is refused even when that folder does
    // not exist.
    if (output.filename().empty() || fs::is_directory(output, ignored))
        return Fail("kaplo: cannot write the video " + settings.outputPath + ": it is a directory");
    std::string reason;
    temporaryPath = CreateTemporaryFor(settings.outputPath, reason);
    if (temporaryPath.empty())
        return Fail("kaplo: cannot write the video " + settings.outputPath + ": " + reason);
    return true;
}

// Starts args[0] with the frames pipe on its stdin, its stdout on /dev/null and its messages kept
// for the line that says why it failed.
bool VideoExport::Spawn(const std::vector<std::string>& args)
{
    int fds[2];
    // Close-on-exec keeps the write end out of child processes; an ffmpeg holding its own copy
    // would never see the end of its input.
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
    // The child has its own read end by now. With this one left open, writing after ffmpeg's death
    // would fill the pipe and wait instead of failing.
    close(fds[0]);
    if (child < 0) {
        // pipeFd is not set yet, so Abandon would not close this end.
        close(fds[1]);
        Abandon();
        return Fail("kaplo: cannot start " + args[0] + ": " + spawnError);
    }
    pid = child;
    pipeFd = fds[1];
    // A pipe that holds a whole frame where the system allows it: ffmpeg takes a frame in one read
    // and the writer hands it over in one write. The default size works too, in more wake-ups.
    const size_t frameBytes = size_t(settings.width) * size_t(settings.height) * BytesPerPixel(settings.layout);
    const size_t limit = PipeSizeLimit();
    // The 1 << 30 cap keeps the size within an int. A 1920x1080 frame of 3 bytes a pixel is
    // 6220800 bytes; under a limit of 1048576 the pipe asks for that limit and a frame takes
    // several writes.
    if (limit > 0)
        fcntl(pipeFd, F_SETPIPE_SZ, int(std::min(frameBytes, std::min(limit, size_t(1) << 30))));
    // Non-blocking: a write that waits for ffmpeg wakes to look at the interrupt and Cancel().
    fcntl(pipeFd, F_SETFL, fcntl(pipeFd, F_GETFL) | O_NONBLOCK);
    return true;
}

void VideoExport::Cancel()
{
    // Sets just the flag. WriteAll looks at it before each write, so a writer waiting on a full
    // pipe notices within about kPollMilliseconds; ffmpeg and the temporary file stay until
    // Abandon runs.
    cancelled.store(true);
}

// ffmpeg stopped taking frames: the line names what ended it, and nothing is left behind.
bool VideoExport::FailStopped()
{
    // Closed before the wait: an ffmpeg still reading gets its end of input and can exit, where an
    // open pipe could keep both sides waiting.
    close(pipeFd);
    pipeFd = -1;
    const int status = WaitForFfmpeg();
    // The text is put together before Abandon, which closes the file that holds ffmpeg's messages.
    const std::string text = "kaplo: cannot write the video " + settings.outputPath + ": " +
                             FfmpegFailureText(status, LastCapturedLine(messagesFd));
    Abandon();
    return Fail(text);
}

bool VideoExport::WriteAll(const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        if (InterruptSignal())
            return Fail("kaplo: the export of " + settings.outputPath + " was interrupted; no video written");
        if (cancelled.load())
            return Fail("kaplo: the export of " + settings.outputPath + " was abandoned; no video written");
        ssize_t n = write(pipeFd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        // The pipe is full: wait for room, but no longer than the poll time, then go round again
        // past the interrupt and cancel checks. The result of poll is not needed, since the next
        // write tells the same.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait = {pipeFd, POLLOUT, 0};
            poll(&wait, 1, kPollMilliseconds);
            continue;
        }
        if (n <= 0)
            return FailStopped();
        // A write may take just part of the frame; the loop goes on from the first byte not yet
        // taken.
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool VideoExport::AddFrame(std::span<const uint8_t> pixels, int64_t copies)
{
    if (pipeFd < 0)
        return Fail("kaplo: the video export is not running");
    // ffmpeg cuts the stream into frames by byte count alone, so one frame of the wrong size would
    // shift all that follow.
    if (pixels.size() != size_t(settings.width) * size_t(settings.height) * BytesPerPixel(settings.layout))
        return Fail("kaplo: a frame of " + std::to_string(pixels.size()) + " bytes does not fit the video size");
    // Copies of 0 or less write nothing and still succeed. framesWritten counts whole frames
    // handed over, and Finish uses it to tell an empty run.
    for (int64_t copy = 0; copy < copies; ++copy) {
        if (!WriteAll(pixels.data(), pixels.size()))
            return false;
        ++framesWritten;
    }
    return true;
}

int VideoExport::WaitForFfmpeg()
{
    const int status = WaitProgram(pid);
    // Once waited for, the process number may be given to another program; clearing it keeps
    // Abandon from stopping that one.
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
    // The end of input is what makes ffmpeg write out the rest of the file, so the pipe has to be
    // closed before the wait or neither would end.
    close(pipeFd);
    pipeFd = -1;
    const int status = WaitForFfmpeg();
    // Asked before the status, so that an interrupt which also ended ffmpeg reads as an
    // interruption and not as an ffmpeg failure.
    if (InterruptSignal()) {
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
    ReleaseSignals();
    std::string reason;
    const bool committed = CommitTemporary(temporaryPath, settings.outputPath, reason);
    // Forgotten whether or not the commit worked, so a later Abandon does not try to remove this
    // path.
    temporaryPath.clear();
    if (!committed)
        return Fail("kaplo: cannot write the video " + settings.outputPath + ": " + reason);
    return true;
}

// Works from any stage, because each resource is checked and then marked as gone, which also makes
// a repeat harmless. ffmpeg is stopped and waited for before its file is removed, so it is no
// longer writing there, and the signals go back last, so the clean-up still runs under the
// export's own mode.
void VideoExport::Abandon()
{
    if (pipeFd >= 0) {
        close(pipeFd);
        pipeFd = -1;
    }
    if (pid > 0) {
        StopProgram(pid);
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
    ReleaseSignals();
}

void VideoExport::ReleaseSignals()
{
    if (!signalsTaken)
        return;
    UseSignalMode(signalsBefore);
    signalsTaken = false;
}
