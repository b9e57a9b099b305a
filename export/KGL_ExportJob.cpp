/*
 * Renders a video as separate segments and joins them into one file. RunSegmentedExport plans the
 * job, finds the segments still to do, lets LocalExport run a child process for each and hands
 * over to JoinSegments, which has ffmpeg join them, checks the result and moves it to its final
 * name. JoinSegmentedExport does only the last part. What outlasts a run is the job folder, where
 * the job's key tells this export's segments from another's; after a failure or an interrupt the
 * finished ones stay there and are not rendered again.
 */
#include "export/KGL_ExportJob.h"

#include "common/KGL_MusicFormat.h"
#include "common/KGL_Number.h"
#include "export/KGL_ExportSettings.h"
#include "export/KGL_ExportThreads.h"
#include "platform/KGL_AtomicFile.h"
#include "platform/KGL_Cores.h"
#include "platform/KGL_Export.h"
#include "platform/KGL_FileLock.h"
#include "platform/KGL_MusicClock.h"
#include "platform/KGL_Shutdown.h"
#include "platform/KGL_Spawn.h"
#include "run/KGL_DisplayOptions.h"
#include "run/KGL_ProductionSearch.h"
#include "run/KGL_RunOptions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {
constexpr int kPollMilliseconds = 250;
// A terminal line is redrawn in place and can change often; in a log each report is a line of its
// own, so they come further apart.
constexpr double kBarRedrawSeconds = 0.1;
constexpr double kPlainLineSeconds = 5.0;
constexpr const char* kListName = "segments.ffconcat";

// Describes the export in one text that the segments' records are compared with. A setting that
// changes the picture has to show up here, or segments rendered with the old setting would count
// as done and be joined with new ones.
std::string ExportKey(const DisplayOptions& options, const RunOptions& run, const ExportJob& job)
{
    const VideoExportSettings s = ExportSettings(options, run);
    std::string encoder = s.videoCodec;
    // Defaults are spelled out for codecs that take them, so leaving an option out and giving its
    // default value make the same key.
    if (!s.preset.empty() || TakesPresetAndCrf(s.videoCodec))
        encoder += " preset " + (s.preset.empty() ? std::string(kDefaultExportPreset) : s.preset);
    if (s.crf >= 0 || TakesPresetAndCrf(s.videoCodec))
        encoder += " crf " + std::to_string(s.crf >= 0 ? s.crf : kDefaultExportCrf);
    // The trailing newlines are cut so that the version runs on into the rest of the text.
    std::string key = std::string(VersionText());
    while (!key.empty() && key.back() == '\n')
        key.pop_back();
    // Only the file name of the output goes in, not its folder. The step range includes both ends:
    // first step 101 with 50 steps reads "steps 101-150".
    key += "; " + fs::path(job.outputPath).filename().string() + " " + std::to_string(s.width) + "x" +
           std::to_string(s.height) + " at " + std::to_string(job.fps) + " fps; " + encoder + "; steps " +
           std::to_string(job.firstStep) + "-" + std::to_string(job.firstStep + uint32_t(job.steps) - 1) + "; " +
           std::to_string(job.segments.size()) + " segments; " + (job.withMusic ? "music" : "no music");
    if (!run.timelinePath.empty())
        key += "; timeline " + run.timelinePath;
    if (!run.musicPath.empty())
        key += "; music " + run.musicPath;
    return key;
}

// The text of a child's line without kaplo's own prefix, for a line that quotes it.
std::string WithoutPrefix(std::string line)
{
    // 7 is the length of "kaplo: "; without the cut, the quoted line would carry the prefix in its
    // middle.
    if (line.rfind("kaplo: ", 0) == 0)
        line.erase(0, 7);
    return line;
}

double Since(std::chrono::steady_clock::time_point start)
{
    // The steady clock does not jump when the system time is set, so speeds and redraw intervals
    // stay right.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One segment rendered by a kaplo process of its own, its output read through a pipe.
struct SegmentProcess {
    int index = -1;
    PipedChild child;
    std::string pending;                // a line not yet ended
    int64_t frames = 0;                 // frames it reported done
    std::vector<std::string> messages;  // its lines other than progress
};

// Runs the segment processes from one loop in one thread: Run fills the free places, Pass collects
// output, Ended judges a process that has finished, and ShowProgress reports. The first failure
// stops new starts, but the segments already running go on to their end, so their work is kept. It
// holds references to the options and the job, which must outlive it.
class LocalExport {
public:
    LocalExport(const DisplayOptions& options, const RunOptions& run, const ExportJob& job)
        : options(options), run(run), job(job), toTerminal(StderrIsTerminal())
    {
    }

    int Run(const std::vector<int>& todo, int jobs, int alreadyDone)
    {
        // The segments running at once share the cores: each draws and encodes on its share.
        const int atOnce = std::max(1, std::min(jobs, int(todo.size())));
        coresEach = CoresPerJob(run.threads > 0 ? run.threads : AvailableCores(), atOnce);
        std::error_code ignored;
        // The children run this same program and get the current folder as a full path, so they
        // find the same data.
        const std::string kaplo = OwnExecutablePath();
        const std::string dataDir = fs::current_path(ignored).string();
        done = alreadyDone;
        // Adds up all segments and takes off those still to do: with four of 100 frames and two to
        // do, 400 - 200 leaves 200 done earlier. A segment's index must be its place in
        // job.segments, as it is used to look it up.
        for (const ExportSegment& s : job.segments)
            framesBefore += s.frames;
        for (int index : todo)
            framesBefore -= job.segments[size_t(index)].frames;
        started = std::chrono::steady_clock::now();
        size_t next = 0;
        while (next < todo.size() || !running.empty()) {
            // Tested again before each start, so a failure or an interrupt keeps the remaining
            // segments from starting.
            while (next < todo.size() && int(running.size()) < jobs && failure.empty() && !InterruptSignal()) {
                if (!Start(todo[next++], kaplo, dataDir))
                    break;
            }
            if (running.empty())
                break;
            // The stop is sent once, and the loop then goes on until every child has ended and its
            // last output has been read.
            if (InterruptSignal() && !stopping) {
                for (const SegmentProcess& p : running)
                    StopProgram(p.child.pid);
                stopping = true;
            }
            Pass();
            ShowProgress(false);
        }
        // Closes the progress line, so that the messages below start on a line of their own.
        ShowProgress(true);
        // Looked at before failure, so an interrupted run is reported as interrupted even when a
        // segment had failed before it.
        if (const int signal = InterruptSignal()) {
            std::fprintf(stderr,
                         "kaplo: the export of %s was interrupted; %d of %zu segments are done and stay in %s for "
                         "the next run\n",
                         job.outputPath.c_str(), done, job.segments.size(), job.folder.c_str());
            return TerminationStatus(signal);
        }
        if (!failure.empty()) {
            std::fprintf(stderr, "kaplo: %s; the finished segments stay in %s\n", failure.c_str(), job.folder.c_str());
            return 1;
        }
        // Held back until the progress display is over, and shown only when every segment
        // succeeded.
        for (const std::string& message : relayed)
            std::fprintf(stderr, "%s\n", message.c_str());
        return 0;
    }

private:
    bool Start(int index, const std::string& kaplo, const std::string& dataDir)
    {
        SegmentProcess process;
        process.index = index;
        std::string error;
        std::vector<std::string> command = SegmentCommand(options, run, job, index, kaplo, dataDir);
        // Added here and not in SegmentCommand, because the share depends on how many segments
        // this run has going at once.
        command.insert(command.end(), {"--threads", std::to_string(coresEach)});
        if (!SpawnWithPipedOutput(command, process.child, error)) {
            // Setting failure also ends the filling loop in Run, so the segment is not tried
            // again.
            failure = "cannot start " + kaplo + ": " + error;
            return false;
        }
        running.push_back(process);
        return true;
    }

    // Waits for output from the segments (a quarter of a second at most) and takes it in.
    void Pass()
    {
        // Built in the order of running, so outputs[i] belongs to running[i].
        std::vector<PipedChild> children;
        for (const SegmentProcess& p : running)
            children.push_back(p.child);
        const std::vector<PipedOutput> outputs = ReadPipedOutputs(children, kPollMilliseconds);
        // Goes backwards because erasing an entry shifts those behind it, which have been dealt
        // with by then. Output is taken in before the end is judged, so the last message is there
        // when Ended needs it.
        for (size_t i = running.size(); i-- > 0;) {
            if (!outputs[i].text.empty())
                TakeOutput(running[i], outputs[i].text);
            if (!outputs[i].ended)
                continue;
            Ended(running[i]);
            running.erase(running.begin() + std::ptrdiff_t(i));
        }
    }

    // A read can end in the middle of a line, so the rest waits in pending until its newline
    // arrives: "seg" followed by "ment\n" is handled as one line.
    void TakeOutput(SegmentProcess& p, const std::string& text)
    {
        p.pending += text;
        size_t end = 0;
        while ((end = p.pending.find('\n')) != std::string::npos) {
            const std::string line = p.pending.substr(0, end);
            p.pending.erase(0, end + 1);
            int index = -1;
            int64_t frames = 0;
            // A progress line counts only when it names this very segment; otherwise it is kept as
            // a message. The limit of 100 keeps a talkative child from filling memory.
            if (ParseSegmentProgressLine(line, index, frames) && index == p.index)
                p.frames = frames;
            else if (!line.empty() && p.messages.size() < 100)
                p.messages.push_back(line);
        }
    }

    void Ended(SegmentProcess& p)
    {
        // A child may end without a last newline; supplying one pushes the leftover text through
        // as a full line.
        if (!p.pending.empty())
            TakeOutput(p, "\n");
        const int status = EndPipedChild(p.child);
        const ExportSegment& segment = job.segments[size_t(p.index)];
        std::string why;
        // An exit status of 0 is not enough: the file and its record must also match this job's
        // key, as they would have to for a later run or the join.
        if (status == 0 && CheckSegment(job.folder, job.key, segment, why) == SegmentState::Done) {
            ++done;
            // Adds the planned frames, while the process and its own count leave running right
            // after this call, so the frames are not counted twice.
            framesFinished += segment.frames;
            // Segments often repeat the same notice. The set tells whether it was seen, and the
            // vector keeps the order of first appearance.
            for (const std::string& message : p.messages)
                if (relayedSet.insert(message).second)
                    relayed.push_back(message);
            return;
        }
        // Children stopped by an interrupt are no failures, and after a first failure its cause is
        // the one kept.
        if (InterruptSignal() || !failure.empty())
            return;
        // The child's last message is taken as its own explanation; only a child that said nothing
        // is described by the way it ended.
        std::string cause = status == 0 ? "its record does not match its file (" + why + ")"
                            : p.messages.empty() ? "kaplo was stopped by " + DescribeEnd(status)
                                                 : WithoutPrefix(p.messages.back());
        failure = "segment " + std::to_string(p.index) + " of " + std::to_string(job.segments.size()) + " failed: " + cause;
    }

    void ShowProgress(bool last)
    {
        const double seconds = Since(started);
        const double every = toTerminal ? kBarRedrawSeconds : kPlainLineSeconds;
        // The last report ignores the interval, so that the display ends on the final numbers.
        if (!last && seconds - lastShown < every)
            return;
        // A run too short for a first log line prints none at its end either; a terminal still
        // gets its line.
        if (last && !toTerminal && !shownOnce)
            return;
        lastShown = seconds;
        shownOnce = true;
        int64_t runningFrames = 0;
        for (const SegmentProcess& p : running)
            runningFrames += p.frames;
        // Passed on apart from the total, because frames from earlier runs took no time in this
        // one and would make the speed look too high.
        const int64_t thisRun = framesFinished + runningFrames;
        const std::string text = SegmentedProgressText(framesBefore + thisRun, job.frames, done, int(job.segments.size()),
                                                       int(running.size()), thisRun, seconds, job.fps);
        // The carriage return goes back to the start of the line and the escape sequence clears
        // what a longer text before it left behind.
        if (toTerminal)
            std::fprintf(stderr, "\r%s\033[K%s", text.c_str(), last ? "\n" : "");
        else
            std::fprintf(stderr, "kaplo: export %s\n", text.c_str());
        std::fflush(stderr);
    }

    const DisplayOptions& options;
    const RunOptions& run;
    const ExportJob& job;
    bool toTerminal;
    int coresEach = 1;  // the cores each segment process gets (--threads)
    std::vector<SegmentProcess> running;
    std::chrono::steady_clock::time_point started;
    int done = 0;
    int64_t framesBefore = 0;    // frames of the segments done before this run
    int64_t framesFinished = 0;  // frames of the segments finished in this run
    double lastShown = 0.0;
    bool shownOnce = false;
    bool stopping = false;
    std::string failure;
    std::vector<std::string> relayed;  // the segments' own messages, each once
    std::set<std::string> relayedSet;
};

// One "key=value" of a capture file, as a number; false when it is missing or not a number.
bool CapturedNumber(int fd, const std::string& key, double& value)
{
    const std::string line = CapturedLineWith(fd, key + "=");
    // Makes sure the key opens the line, since the number is read at a fixed distance from the
    // line's start.
    if (line.rfind(key + "=", 0) != 0)
        return false;
    char* end = nullptr;
    value = std::strtod(line.c_str() + key.size() + 1, &end);
    // strtod leaves end where it began when there is no number, as with "duration=N/A", and the
    // caller then falls back to the frame count.
    return end != line.c_str() + key.size() + 1;
}

// What the joined video holds as ffprobe (beside ffmpeg) counts it: its video frames and its
// length (the video stream's, or the file's when the container keeps none per stream). Without
// ffprobe, ffmpeg copies the video to nowhere and counts the frames, the length following from
// them. False (why set) when it cannot be read.
bool ReadJoinedVideo(const std::string& ffmpeg, const ExportJob& job, const std::string& video, int64_t& frames,
                     double& seconds, std::string& why)
{
    const fs::path ffprobe = fs::path(ffmpeg).parent_path() / "ffprobe";
    std::error_code ignored;
    const bool probe = fs::is_regular_file(ffprobe, ignored);
    // Both commands count packets without decoding them, so the check costs little next to the
    // rendering. The "file:" prefix keeps a name with a colon from being read as a protocol, and
    // -nostdin keeps ffmpeg away from the terminal's input.
    const std::vector<std::string> args =
        probe ? std::vector<std::string>{ffprobe.string(), "-v", "error", "-select_streams", "v:0", "-count_packets",
                                         "-show_entries", "stream=nb_read_packets,duration", "-of", "default=nw=1",
                                         "file:" + video}
              : std::vector<std::string>{ffmpeg, "-nostdin", "-v", "error", "-i", "file:" + video, "-map", "0:v:0",
                                         "-c", "copy", "-f", "null", "-progress", "pipe:1", "-"};
    const int report = MakeCaptureFile();
    SpawnFiles files;
    files.out = report;
    std::string error;
    const pid_t pid = SpawnProgram(args, files, true, error);
    const int status = pid < 0 ? -1 : WaitProgramStoppingOnInterrupt(pid);
    double count = 0.0;
    const bool counted = CapturedNumber(report, probe ? "nb_read_packets" : "frame", count);
    // Without a usable duration the length follows from the count: 250 frames at 25 a second make
    // 10 seconds.
    if (!probe || !CapturedNumber(report, "duration", seconds))
        seconds = count / job.fps;
    CloseCaptureFile(report);
    // Frames are handed back only when the program started, ended with 0 and printed a count.
    if (pid < 0 || status != 0 || !counted) {
        why = pid < 0 ? "cannot start " + args[0] + ": " + error : "it cannot be read back";
        return false;
    }
    frames = int64_t(count);
    return true;
}

// The joined video holds every frame of the records and lasts as long; false with why otherwise.
bool JoinedVideoIsWhole(const std::string& ffmpeg, const std::string& video, const ExportJob& job, std::string& why)
{
    int64_t frames = 0;
    double seconds = 0.0;
    if (!ReadJoinedVideo(ffmpeg, job, video, frames, seconds, why))
        return false;
    const double expected = double(job.frames) / job.fps;
    // The frame count must match exactly, while the length may fall short by less than a frame:
    // 250 frames at 25 a second must last more than 9.96 s. A longer duration is accepted.
    if (frames == job.frames && seconds > expected - 1.0 / job.fps)
        return true;
    why = "it holds " + std::to_string(frames) + " of the " + std::to_string(job.frames) + " frames and lasts " +
          FormatMusicTime(seconds) + " of " + FormatMusicTime(expected);
    return false;
}

// Removes what the export made in its job folder, then the folder unless something else is in it
// (which stays, with a line).
void RemoveJobFiles(const ExportJob& job)
{
    std::error_code ignored;
    // Deletes by the names the export itself uses instead of emptying the folder, so a file
    // someone else put there survives.
    for (const ExportSegment& segment : job.segments) {
        RemoveSegmentTemporaries(job.folder, segment.index);
        fs::remove(fs::path(job.folder) / SegmentFileName(segment.index), ignored);
        fs::remove(fs::path(job.folder) / SegmentRecordName(segment.index), ignored);
    }
    fs::remove(fs::path(job.folder) / kListName, ignored);
    if (fs::is_empty(job.folder, ignored)) {
        fs::remove(job.folder, ignored);
        return;
    }
    std::string others;
    size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(job.folder, ignored)) {
        // Names the first three files at most but goes on counting, which tells whether "..." is
        // due.
        if (count++ < 3)
            others += (others.empty() ? "" : ", ") + entry.path().filename().string();
    }
    if (count > 3)
        others += ", ...";
    std::fprintf(stderr, "kaplo: the job folder %s stays: it holds files the export did not make (%s)\n",
                 job.folder.c_str(), others.c_str());
}

int JoinSegments(const DisplayOptions& options, const RunOptions& run, const char* musicPath, const ExportJob& job)
{
    const std::string ffmpeg = FindFfmpeg();
    if (ffmpeg.empty()) {
        std::fprintf(stderr, "%s\n", FfmpegMissingText());
        return 1;
    }
    // Every segment is checked before anything is written, since JoinSegmentedExport comes here
    // without having looked at them and even a single missing one would spoil the video.
    for (const ExportSegment& segment : job.segments) {
        std::string why;
        if (CheckSegment(job.folder, job.key, segment, why) != SegmentState::Done) {
            std::fprintf(stderr, "kaplo: cannot join %s: segment %d of %zu is not done: %s\n", job.outputPath.c_str(),
                         segment.index, job.segments.size(), why.c_str());
            return 1;
        }
    }
    const std::string list = (fs::path(job.folder) / kListName).string();
    std::string error;
    if (!WriteFileAtomically(list, ConcatList(job.segments, job.fps), error)) {
        std::fprintf(stderr, "kaplo: %s\n", error.c_str());
        return 1;
    }
    VideoExportSettings settings = ExportSettings(options, run);
    settings.musicPath = musicPath;
    // The music starts where the video does: first step 101 has 100 steps of 40 ms before it, so 4
    // seconds.
    settings.musicStartSeconds = double(job.firstStep - 1) * kStepSeconds;
    settings.totalFrames = job.frames;
    // Switched before the temporary file exists and put back on every way out, so an interrupt
    // during the join still reaches the clean-up below.
    const SignalMode signalsBefore = UseSignalMode(SignalMode::Interrupting);
    // ffmpeg writes to a temporary file, so an unfinished video never stands under the output's
    // name.
    const std::string temporary = CreateTemporaryFor(job.outputPath, error);
    if (temporary.empty()) {
        UseSignalMode(signalsBefore);
        std::fprintf(stderr, "kaplo: cannot write the video %s: %s\n", job.outputPath.c_str(), error.c_str());
        return 1;
    }
    const int messages = MakeCaptureFile();
    SpawnFiles files;
    files.err = messages;
    const pid_t pid = SpawnProgram(JoinArguments(ffmpeg, settings, list, job.withMusic, temporary), files, true, error);
    const int status = pid < 0 ? -1 : WaitProgramStoppingOnInterrupt(pid);
    // Both texts come from the capture file and must be read before it is closed.
    const std::string lastMessage = LastCapturedLine(messages);
    const std::string writeError = FfmpegWriteError(messages);
    CloseCaptureFile(messages);
    std::error_code ignored;
    // The list is of no use after ffmpeg has ended, whatever the outcome; the next join writes it
    // anew.
    fs::remove(list, ignored);
    std::string shortBy;
    // The answer is given through shortBy, which stays empty for a whole video. After an earlier
    // fault the check is skipped, as that fault is the one to report.
    if (status == 0 && writeError.empty() && !InterruptSignal())
        JoinedVideoIsWhole(ffmpeg, temporary, job, shortBy);
    // Read after the check, which waits on a program too and can be interrupted itself, and before
    // the old signal mode comes back.
    const int signal = InterruptSignal();
    UseSignalMode(signalsBefore);
    if (status != 0 || signal || !writeError.empty() || !shortBy.empty()) {
        fs::remove(temporary, ignored);
        // Comes first because an interrupted ffmpeg would otherwise be reported as a failed join.
        if (signal) {
            std::fprintf(stderr, "kaplo: the join of %s was interrupted; the segments stay in %s\n",
                         job.outputPath.c_str(), job.folder.c_str());
            return TerminationStatus(signal);
        }
        // Ordered from the earliest fault to the latest, so the message names the cause and not
        // what followed from it.
        const std::string cause = pid < 0          ? "cannot start ffmpeg: " + error
                                  : status != 0    ? FfmpegFailureText(status, lastMessage)
                                  : !writeError.empty() ? "ffmpeg could not finish it: " + writeError
                                                        : shortBy + (lastMessage.empty() ? "" : "; " + lastMessage);
        std::fprintf(stderr, "kaplo: cannot join the video %s: %s\n", job.outputPath.c_str(), cause.c_str());
        return 1;
    }
    if (!CommitTemporary(temporary, job.outputPath, error)) {
        std::fprintf(stderr, "kaplo: cannot write the video %s: %s\n", job.outputPath.c_str(), error.c_str());
        return 1;
    }
    // Only now, with the video under its final name, are the segments no longer needed; each
    // failure above leaves them in place.
    RemoveJobFiles(job);
    return 0;
}

// The temporary files that runs killed outright left behind, of every segment or (index >= 0) of one.
void RemoveLeftovers(const ExportJob& job, int index)
{
    for (const ExportSegment& segment : job.segments)
        if (index < 0 || segment.index == index)
            RemoveSegmentTemporaries(job.folder, segment.index);
}

bool PlanAndPrepare(const DisplayOptions& options, const RunOptions& run, const char* musicPath, ExportJob& job)
{
    std::string error;
    // The folder is prepared only after a successful plan, since it needs the path and the key
    // that planning fills in.
    if (!PlanExportJob(options, run, musicPath, job, error) || !PrepareJobFolder(job, error)) {
        std::fprintf(stderr, "kaplo: %s\n", error.c_str());
        return false;
    }
    return true;
}
} // namespace

// Works the plan out from the options and the music, so separate processes given the same ones
// arrive at the same segments and the same key. It leaves the job folder alone; on a false return
// job is only partly filled.
bool PlanExportJob(const DisplayOptions& options, const RunOptions& run, const char* musicPath, ExportJob& job,
                   std::string& error)
{
    job.outputPath = run.exportPath;
    job.folder = PartsFolder(run.exportPath);
    job.fps = run.exportFps;
    job.firstStep = FirstDrawnStep(run.startSeconds);
    job.steps = DrawnSteps(run, musicPath);
    std::error_code ignored;
    job.withMusic = options.useSound && ReadMusicInfo(musicPath).readable;
    // A negative count means the length is unknown, which differs from 0, where the length is
    // known and nothing is left to render.
    if (job.steps < 0) {
        error = "--segments needs the length of the export, and the music cannot be read to tell it; give --steps";
        return false;
    }
    if (job.steps == 0) {
        error = "--export has no step to render: --start is at or after the end of the music";
        return false;
    }
    job.frames = ExportFrames(job.steps, job.fps);
    const int count = run.exportSegments;
    // Each segment needs a step and a frame of its own. At 10 frames a second, 5 steps make only
    // ceil(50 / 25) = 2 frames, so 3 segments are refused although there are steps enough.
    if (count > job.steps || count > job.frames) {
        error = "--segments " + std::to_string(count) + " is more than the " + std::to_string(job.steps) + " steps (" +
                std::to_string(job.frames) + " frames) of the export";
        return false;
    }
    job.segments = SplitExport(job.firstStep, job.steps, job.fps, count);
    // Made last, because the key includes the steps, the rate, the segment count and whether there
    // is music.
    job.key = ExportKey(options, run, job);
    return true;
}

bool PrepareJobFolder(const ExportJob& job, std::string& error)
{
    std::error_code failed;
    if (fs::exists(job.folder, failed) && !fs::is_directory(job.folder, failed)) {
        error = "cannot use the job folder " + job.folder + ": it is not a directory";
        return false;
    }
    // For a folder that already exists create_directory returns false without an error, which is
    // the normal case when an export is resumed; only false with an error is a failure.
    if (!fs::create_directory(job.folder, failed) && failed) {
        error = "cannot write the video " + job.outputPath + ": cannot make the job folder " + job.folder + ": " +
                failed.message();
        return false;
    }
    // Stops instead of clearing the folder, since the other export's segments may still be wanted.
    const std::string foreign = ForeignRecord(job.folder, job.key);
    if (!foreign.empty()) {
        error = "the job folder " + job.folder + " holds the segments of another export (" + foreign +
                "); remove it or export under another name";
        return false;
    }
    return true;
}

// Builds the arguments for one segment or, with a negative index, for the join. Whatever goes into
// the key has to be passed on here, or the child would plan a different job and its record would
// not match.
std::vector<std::string> SegmentCommand(const DisplayOptions& options, const RunOptions& run, const ExportJob& job,
                                        int index, const std::string& kaplo, const std::string& dataDir)
{
    std::vector<std::string> args = {kaplo,
                                     "--data",
                                     dataDir,
                                     "--export",
                                     job.outputPath,
                                     "--resolution",
                                     std::to_string(options.screenWidth) + "x" + std::to_string(options.screenHeight),
                                     "--fps",
                                     std::to_string(job.fps),
                                     "--export-codec",
                                     run.exportCodec};
    // Options left unset are left out, so that the child applies the same defaults.
    if (!run.exportPreset.empty())
        args.insert(args.end(), {"--export-preset", run.exportPreset});
    if (run.exportCrf >= 0)
        args.insert(args.end(), {"--export-crf", std::to_string(run.exportCrf)});
    if (run.startSeconds > 0.0)
        args.insert(args.end(), {"--start", FormatDecimal(run.startSeconds)});
    // Gives the number of the last step, counted from the start of the music and not from --start:
    // first step 101 with 50 steps gives 150.
    args.insert(args.end(), {"--steps", std::to_string(job.firstStep + uint32_t(job.steps) - 1)});
    if (!options.useSound)
        args.push_back("--no-sound");
    if (!run.timelinePath.empty())
        args.insert(args.end(), {"--timeline", run.timelinePath});
    if (!run.musicPath.empty())
        args.insert(args.end(), {"--music", run.musicPath});
    // The child needs the total as well, as it makes the split itself before picking its part.
    args.insert(args.end(), {"--segments", std::to_string(job.segments.size())});
    if (index >= 0)
        args.insert(args.end(), {"--segment", std::to_string(index)});
    else
        args.push_back("--join");
    return args;
}

// Lets a single-segment run end early when its work is there already. The index must lie within
// job.segments, as it is not checked here.
bool SegmentAlreadyDone(const ExportJob& job, int index)
{
    std::string why;
    if (CheckSegment(job.folder, job.key, job.segments[size_t(index)], why) != SegmentState::Done)
        return false;
    std::fprintf(stderr, "kaplo: segment %d of %zu is already done in %s\n", index, job.segments.size(),
                 job.folder.c_str());
    return true;
}

void RemoveSegmentLeftovers(const ExportJob& job, int index)
{
    RemoveLeftovers(job, index);
}

bool TakeExportLock(const std::string& outputPath, FileLock& lock)
{
    std::error_code ignored;
    // The path is made canonical so that two spellings of one output, through links or "..", meet
    // at the same lock. The weak form is used because the video need not exist yet.
    const std::string lockPath = LockPathFor(fs::weakly_canonical(fs::absolute(outputPath, ignored), ignored).string());
    std::string error;
    switch (lock.TryTake(lockPath, error)) {
    case FileLock::Outcome::Taken: return true;
    case FileLock::Outcome::Held:
        std::fprintf(stderr, "kaplo: another export is writing %s now; this one is not started\n", outputPath.c_str());
        return false;
    // Leaves the switch for the message below, which carries the reason TryTake gave.
    case FileLock::Outcome::Failed: break;
    }
    std::fprintf(stderr, "kaplo: cannot write the video %s: %s\n", outputPath.c_str(), error.c_str());
    return false;
}

int RunSegmentedExport(const DisplayOptions& options, const RunOptions& run, const char* musicPath)
{
    // Asked before the job folder is made, so a missing ffmpeg leaves nothing behind on disk.
    if (FindFfmpeg().empty()) {
        std::fprintf(stderr, "%s\n", FfmpegMissingText());
        return 1;
    }
    ExportJob job;
    if (!PlanAndPrepare(options, run, musicPath, job))
        return 1;
    // Has to happen before any child starts, or it would delete the temporary files the children
    // are writing.
    RemoveLeftovers(job, -1);
    std::vector<int> todo;
    for (const ExportSegment& segment : job.segments) {
        std::string why;
        if (CheckSegment(job.folder, job.key, segment, why) != SegmentState::Done)
            todo.push_back(segment.index);
    }
    const int alreadyDone = int(job.segments.size() - todo.size());
    if (alreadyDone > 0)
        std::fprintf(stderr, "kaplo: %d of %zu segments are already done in %s; rendering %zu\n", alreadyDone,
                     job.segments.size(), job.folder.c_str(), todo.size());
    // Covers only the rendering; JoinSegments makes the same switch for itself.
    const SignalMode signalsBefore = UseSignalMode(SignalMode::Interrupting);
    LocalExport local(options, run, job);
    const int status = local.Run(todo, run.exportJobs > 0 ? run.exportJobs : 1, alreadyDone);
    UseSignalMode(signalsBefore);
    // The join needs every segment, so a failed or interrupted run ends here and the next one
    // picks up what is done.
    if (status != 0)
        return status;
    return JoinSegments(options, run, musicPath, job);
}

int JoinSegmentedExport(const DisplayOptions& options, const RunOptions& run, const char* musicPath)
{
    ExportJob job;
    std::string error;
    if (!PlanExportJob(options, run, musicPath, job, error)) {
        std::fprintf(stderr, "kaplo: %s\n", error.c_str());
        return 1;
    }
    std::error_code ignored;
    // A missing folder is an error here and is not created, since the segments must already have
    // been rendered.
    if (!fs::is_directory(job.folder, ignored)) {
        std::fprintf(stderr, "kaplo: cannot join %s: there is no job folder %s\n", job.outputPath.c_str(),
                     job.folder.c_str());
        return 1;
    }
    // Checked before the join looks at single segments, so the wrong export is named instead of a
    // segment merely being called not done.
    const std::string foreign = ForeignRecord(job.folder, job.key);
    if (!foreign.empty()) {
        std::fprintf(stderr, "kaplo: cannot join %s: the job folder %s holds the segments of another export (%s)\n",
                     job.outputPath.c_str(), job.folder.c_str(), foreign.c_str());
        return 1;
    }
    return JoinSegments(options, run, musicPath, job);
}
