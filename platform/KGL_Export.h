#pragma once
// Video export: the frames of a headless run handed to the ffmpeg program through
// a pipe, with the music muxed so that music position 0 is video time 0. ffmpeg is
// started with an argument vector (never through a shell) and writes to a hidden
// temporary name beside the asked file; only a finished video is renamed to the
// asked name, so a failed export leaves no half file behind.
#include "common/KGL_MusicFormat.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// How the frames handed to AddStep hold their pixels.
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
    // A segment of a longer export: the steps of that export before the first one handed over, and
    // its first frame; only the frames from there (totalFrames of them) are written.
    uint64_t stepOffset = 0;
    int64_t firstFrame = 0;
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

// The hidden name beside `path` that a file is written under until it is whole:
// DIR/.NAME.partial-PID.EXT.
std::string TemporaryNameBeside(const std::string& path);

// How many video frames belong to engine step `step` (counting from 1 at the first exported
// step): the frames whose time falls in the step's 40 ms, so at 50 or 60 frames a second a
// step repeats, and at fewer than 25 some steps have none.
int FramesForStep(uint64_t step, int framesPerSecond);

// Ctrl-C, a hang-up or a polite kill during an export is noted instead of ending kaplo at once, so
// that the export can stop its children and remove its temporary files. CatchInterrupts installs the
// handlers (once), ReleaseInterrupts gives the previous ones back; InterruptSignal is the signal
// noted since, or 0.
void CatchInterrupts();
void ReleaseInterrupts();
int InterruptSignal();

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

    // Creates the temporary file and starts ffmpeg. False with Error() set when ffmpeg is
    // missing, the output cannot be created or ffmpeg cannot start.
    bool Start(const VideoExportSettings& settings);
    // Hands the frame of one engine step (width x height in the settings' layout) to ffmpeg as
    // many times as the frame rate asks. False with Error() set when ffmpeg stopped taking frames.
    bool AddStep(std::span<const uint8_t> pixels);
    // Ends the stream, waits for ffmpeg and renames the video to its name. False with Error() set
    // (and nothing left under either name) when ffmpeg failed.
    bool Finish();
    // Stops ffmpeg and removes the temporary file.
    void Abandon();

    const std::string& Error() const { return error; }
    uint64_t FramesWritten() const { return framesWritten; }
    uint64_t StepsAdded() const { return stepsAdded; }

private:
    bool CreateTemporaryFile();
    bool Spawn(const std::vector<std::string>& args);
    bool WriteAll(const uint8_t* bytes, size_t size);
    bool Fail(const std::string& text);
    bool FailStopped();
    int WaitForFfmpeg();

    VideoExportSettings settings;
    std::string temporaryPath;
    std::string error;
    int pipeFd = -1;
    int messagesFd = -1;  // ffmpeg's stderr, read back when it fails
    int pid = -1;
    uint64_t framesWritten = 0;
    uint64_t stepsAdded = 0;
};

// The export's progress on stderr: on a terminal a bar redrawn in place (percent, frames,
// speed against real time, time left); otherwise one plain line every few seconds.
class ExportProgress {
public:
    // totalSteps and totalFrames <= 0 when the length is not known beforehand.
    ExportProgress(int64_t totalSteps, int64_t totalFrames, bool toTerminal);
    virtual ~ExportProgress() = default;

    void Update(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed);
    // The last state, ending the bar's line.
    void Done(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed);
    // The text of one report (without line ending); shared by both forms.
    std::string Line(uint64_t stepsDone, uint64_t framesDone, double secondsElapsed) const;

private:
    int64_t totalSteps;
    int64_t totalFrames;
    bool toTerminal;
    double lastShown = -1.0;
};

// A time left as a progress line shows it: "m:ss", or "h:mm:ss" from an hour on.
std::string ClockText(double seconds);
