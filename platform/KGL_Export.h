#pragma once
// Video export: the frames of a headless run handed to the ffmpeg program through
// a pipe, with the music muxed so that music position 0 is video time 0. ffmpeg is
// started with an argument vector (never through a shell) and writes to a temporary
// file of the atomic writer (platform/KGL_AtomicFile) beside the asked one; only a
// finished video is renamed to the asked name, so a failed export leaves no half file behind.
#include "common/KGL_MusicFormat.h"
#include "platform/KGL_Shutdown.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// How the frames handed to AddFrame hold their pixels.
enum class ExportFrameLayout {
    RgbTopRowFirst,      // RGB, 3 bytes a pixel, as the frame appears on screen
    BgraBottomRowFirst,  // BGRA, 4 bytes a pixel, the bottom row first (as GL reads it back)
};

// The encoder settings used when none are asked for: libx264 at this preset and quality takes
// about a quarter of the processor time of its own defaults (medium, crf 23), leaving the
// drawing room at 1280x720 on two cores, and its frames come closer to the drawn ones (SSIM
// 0.993 against 0.989, measured in the encoder's own 4:2:0 colours); docs/export.md.
inline constexpr const char* kDefaultExportPreset = "superfast";
inline constexpr int kDefaultExportCrf = 20;

// True for the encoders that take -preset and -crf (and whose defaults above apply).
bool TakesPresetAndCrf(const std::string& codec);

struct VideoExportSettings {
    std::string outputPath;            // the video to make (its extension picks the container)
    std::string videoCodec = "libx264";
    std::string preset;                // empty: kDefaultExportPreset where the codec takes one
    int crf = -1;                      // negative: kDefaultExportCrf where the codec takes one
    ExportFrameLayout layout = ExportFrameLayout::RgbTopRowFirst;
    int framesPerSecond = kStepsPerSecond;
    int width = 0;
    int height = 0;
    std::string musicPath;             // empty or unreadable: a video without sound
    double musicStartSeconds = 0.0;    // music time of the first exported step
    int64_t totalFrames = -1;          // the video's frames when known beforehand; negative: not known
    int encoderThreads = 0;            // the encoder's threads (-threads); 0: the encoder's own choice
};

// The ffmpeg program on PATH; empty when there is none.
std::string FindFfmpeg();
// The line telling how to get ffmpeg, for a run that needs it and has none.
const char* FfmpegMissingText();
// ffmpeg's audio filter that makes the music track of a video: the decoded music from
// startSeconds (cut to the sample, which input seeking in an MP3 is not) and, when the
// video's length is known (videoSeconds >= 0), cut or padded with silence to exactly that.
std::string MusicFilter(double startSeconds, double videoSeconds);

// ffmpeg's whole command line for an export, the program first: the raw frames come on stdin, the
// music is muxed when withMusic, and the video is written to `target` (the asked name's extension
// picks the container, mp4 without one).
std::vector<std::string> FfmpegArguments(const std::string& ffmpeg, const VideoExportSettings& settings,
                                         bool withMusic, const std::string& target);

// ffmpeg's command line for the join of a segmented export: the segments' video from the concat
// demuxer's list copied as it is, and (when withMusic) the music over the whole range, encoded once,
// exactly as an export in one piece has it; written to `target`.
std::vector<std::string> JoinArguments(const std::string& ffmpeg, const VideoExportSettings& settings,
                                       const std::string& listPath, bool withMusic, const std::string& target);

// The one line saying why ffmpeg stopped: its exit status or signal and its own last message.
std::string FfmpegFailureText(int status, const std::string& lastMessage);
// ffmpeg's line telling that it could not finish writing its output (a full disk while it writes the
// end of some containers), read from its messages; empty when there is none. ffmpeg can say so
// and still end with status 0, leaving a cut file that looks whole.
std::string FfmpegWriteError(int messagesFd);

class VideoExport {
public:
    VideoExport() = default;
    virtual ~VideoExport();  // abandons an unfinished export (ffmpeg stopped, temporary file removed)
    VideoExport(const VideoExport&) = delete;
    VideoExport& operator=(const VideoExport&) = delete;

    // Creates the temporary file and starts ffmpeg; from then on the termination signals are the
    // export's interrupt (SignalMode::Interrupting) until it ends. False with Error() set when
    // ffmpeg is missing, the output cannot be created or ffmpeg cannot start.
    bool Start(const VideoExportSettings& settings);
    // Hands one picture (width x height in the settings' layout) to ffmpeg as `copies` video frames.
    // False with Error() set when ffmpeg stopped taking frames, the export was interrupted or
    // cancelled. May run on another thread than the rest, one call at a time.
    bool AddFrame(std::span<const uint8_t> pixels, int64_t copies = 1);
    // Makes a running or later AddFrame give up within a tenth of a second, from any thread (the
    // writer waiting on a full pipe comes back; then Abandon from the thread that owns the export).
    void Cancel();
    // Ends the stream, waits for ffmpeg and renames the video to its name. False with Error() set
    // (and nothing left under either name) when ffmpeg failed.
    bool Finish();
    // Stops ffmpeg and removes the temporary file.
    void Abandon();

    const std::string& Error() const { return error; }
    uint64_t FramesWritten() const { return framesWritten; }

private:
    bool CreateTemporaryFile();
    bool Spawn(const std::vector<std::string>& args);
    bool WriteAll(const uint8_t* bytes, size_t size);
    bool Fail(const std::string& text);
    bool FailStopped();
    int WaitForFfmpeg();
    void ReleaseSignals();

    VideoExportSettings settings;
    std::string temporaryPath;
    std::string error;
    int pipeFd = -1;
    int messagesFd = -1;  // ffmpeg's stderr, read back when it fails
    int pid = -1;
    uint64_t framesWritten = 0;
    std::atomic<bool> cancelled{false};
    bool signalsTaken = false;
    SignalMode signalsBefore = SignalMode::Default;
};
