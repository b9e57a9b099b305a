#include "app/KGL_App.h"

#include "app/KGL_Calibrate.h"
#include "app/KGL_CommandLine.h"
#include "app/KGL_LoadingScreen.h"
#include "app/KGL_SetupDialogView.h"
#include "app/KGL_StudioRun.h"
#include "authoring/KGL_TimelineDoc.h"
#include "common/KGL_GL.h"
#include "common/KGL_Messages.h"
#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_Production.h"
#include "export/KGL_ExportJob.h"
#include "export/KGL_ExportPlan.h"
#include "export/KGL_ExportReadBack.h"
#include "export/KGL_ExportRun.h"
#include "export/KGL_ExportThreads.h"
#include "platform/KGL_AudioOutput.h"
#include "platform/KGL_Cores.h"
#include "platform/KGL_Display.h"
#include "platform/KGL_FileLock.h"
#include "platform/KGL_HeadlessGL.h"
#include "platform/KGL_LibraryMessages.h"
#include "platform/KGL_Png.h"
#include "platform/KGL_Shutdown.h"
#include "platform/KGL_Ticks.h"
#include "platform/KGL_Video.h"
#include "run/KGL_DisplayHooks.h"
#include "run/KGL_EngineRun.h"
#include "run/KGL_MainLoop.h"
#include "run/KGL_ProductionSearch.h"
#include "run/KGL_RunMusic.h"
#include "run/KGL_RunSong.h"
#include "run/KGL_Trace.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

Scene2D loadingScene;  // static: built before the program's engine and destroyed after it

namespace {
constexpr const char* kWindowTitle = "KAPLO_GL 3D Engine";

namespace fs = std::filesystem;

// Paths on the command line are taken relative to the directory kaplo was started in.
std::string FromStartDirectory(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// Finds the production and makes its folder the working directory; when there is none,
// says so in one line (and one box in an interactive run) and returns false.
bool EnterProduction(const RunOptions& run)
{
    std::error_code error;
    const ProductionSearch search =
        FindProduction(run.dataDir, fs::current_path(error).string(), OwnExecutablePath());
    if (search.found.empty()) {
        const std::string message = NoProductionMessage(search);
        std::fprintf(stderr, "%s\n", message.c_str());
        if (!run.headless)
            ShowErrorBox("kaplo", message.c_str());
        return false;
    }
    fs::current_path(search.found, error);
    if (error) {
        std::fprintf(stderr, "kaplo: cannot use the data directory %s: %s\n", search.found.c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

bool MakeFramesDirectory(const std::string& dir)
{
    if (dir.empty())
        return true;
    std::error_code error;
    fs::create_directories(dir, error);
    if (error || !fs::is_directory(dir, error)) {
        std::fprintf(stderr, "kaplo: cannot create the frames directory %s\n", dir.c_str());
        return false;
    }
    return true;
}

std::string FramePath(const std::string& dir, uint32_t step)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06u.png", step);
    return (fs::path(dir) / name).string();
}

// One frame of --frames from the read-back (BGRA, bottom row first); `rgb` is the writer's scratch.
bool WriteFrame(std::span<const uint8_t> pixels, int width, int height, const std::string& path,
                std::vector<uint8_t>& rgb)
{
    BgraBottomUpToRgb(pixels, width, height, rgb);
    if (!WritePngRGB(path.c_str(), rgb.data(), width, height)) {
        std::fprintf(stderr, "kaplo: cannot write the frame %s\n", path.c_str());
        return false;
    }
    return true;
}

// The export job of --segments: its plan, and its job folder ready for the segment's files.
bool PlanSegment(const DisplayOptions& options, const RunOptions& run, ExportJob& job)
{
    std::string error;
    if (FindFfmpeg().empty()) {
        std::fprintf(stderr, "%s\n", FfmpegMissingText());
        return false;
    }
    if (!PlanExportJob(options, run, SongPath(), job, error) || !PrepareJobFolder(job, error)) {
        std::fprintf(stderr, "kaplo: %s\n", error.c_str());
        return false;
    }
    return true;
}

// --segments without --segment: the segments on this machine and their join, the join alone, or a cluster plan.
int RunExportJob(const DisplayOptions& options, const RunOptions& run)
{
    if (!run.exportPlanDir.empty())
        return WriteExportPlan(options, run, SongPath());
    FileLock lock;
    if (!TakeExportLock(run.exportPath, lock))
        return 1;
    if (run.exportJoin)
        return JoinSegmentedExport(options, run, SongPath());
    return RunSegmentedExport(options, run, SongPath());
}

// Loads the production and starts its music. Nothing is playing or written yet, and loading looks
// at no note: a termination signal meanwhile ends kaplo at once (an export, whose children must be
// stopped, keeps its own interrupt and sees it at its first step).
void LoadProduction(DemoEngine& engine, const DisplayOptions& options, bool exporting)
{
    const SignalMode before = exporting ? SignalMode::Interrupting : UseSignalMode(SignalMode::EndAtOnce);
    StartProduction(engine, options);
    if (!exporting)
        UseSignalMode(before);
}

int RunHeadless(DemoEngine& engine, const DisplayOptions& options, const RunOptions& run)
{
    SetMessageSink(nullptr);
    if (UsesStudio(run))
        return RunStudioHeadless(options, run);
    if (run.exportSegments > 0 && run.exportJobs == 1) {
        // One segment at a time on this machine is an export in one piece, without the start-up of
        // every segment and the join: the same frames in one process.
        RunOptions whole = run;
        whole.exportSegments = 0;
        whole.exportJobs = 0;
        return RunHeadless(engine, options, whole);
    }
    if (run.exportSegments > 0 && run.exportSegment < 0)
        return RunExportJob(options, run);
    HeadlessPlan plan{run.steps, run.startSeconds};
    const bool encodes = run.exportSegment >= 0 || !run.exportPath.empty();
    const ThreadChoice threads =
        ChooseThreads(run.threads > 0 ? run.threads : AvailableCores(), encodes, 1, run.exportSegment >= 0);
    FileLock exportLock;  // held until the video is written or abandoned
    ExportJob job;
    std::unique_ptr<ExportRun> video;
    if (run.exportSegment >= 0) {
        if (!PlanSegment(options, run, job))
            return 1;
        if (SegmentAlreadyDone(job, run.exportSegment))
            return 0;
        RemoveSegmentLeftovers(job, run.exportSegment);
        const ExportSegment& segment = job.segments[size_t(run.exportSegment)];
        plan.steps = segment.lastStep;
        plan.firstDrawnStep = segment.firstStep;
        video = std::make_unique<ExportRun>();
        if (!video->StartSegment(options, run, job, run.exportSegment, threads))
            return 1;
    } else if (!run.exportPath.empty()) {
        if (!TakeExportLock(run.exportPath, exportLock))
            return 1;
        video = std::make_unique<ExportRun>();
        if (!video->Start(options, run, SongPath(), threads))
            return 1;
    }
    HeadlessGL gl;
    if (!gl.Create(options.screenWidth, options.screenHeight, threads.raster)) {
        std::fprintf(stderr, "kaplo: cannot create a headless OpenGL context\n");
        return 1;
    }
    // The frames that go somewhere are handed on by the read-back's writer thread, in step order.
    std::vector<uint8_t> rgb;  // the writer's
    ExportReadBack readBack([&](std::span<const uint8_t> pixels, uint64_t step) {
        if (!run.framesDir.empty() &&
            !WriteFrame(pixels, gl.Frame().Width(), gl.Frame().Height(), FramePath(run.framesDir, uint32_t(step)), rgb))
            return false;
        return !video || video->HandOn(pixels);
    });
    const bool readsFrames = video || !run.framesDir.empty();
    uint32_t unread = 0;  // the step drawn last, its frame not read yet
    const auto readDrawn = [&] {
        const uint32_t step = unread;
        unread = 0;
        return step == 0 || readBack.Read(gl.Frame(), step);
    };
    const std::unique_ptr<SystemMusic> music = ChooseMusicClock(engine, options, true);
    ShowLoadingScreen(options, [] {});
    LoadProduction(engine, options, video != nullptr);
    if (run.exportSegment < 0)
        ReportMarksAfterTheEnd(engine);
    HeadlessHooks hooks;
    // A termination signal ends the run after the step being made, its frame written whole; an
    // interrupted export ends at the next step, also among the steps before its range, which draw nothing.
    hooks.engineStep = [&](uint32_t step) {
        music->SetStep(step);  // the virtual clock counts the steps
        return EngineStep(engine, step, run.trace) || TerminationRequested() || (video && InterruptSignal() != 0);
    };
    hooks.drawAndWrite = [&](uint32_t step) {
        // Nothing waits for a frame while it is drawn: the step before is read only now, after
        // the engine built this one, and a run that keeps no frames never reads one.
        if (!readDrawn())
            return false;
        engine.Draw();
        gl.PresentStep();
        if (readsFrames)
            unread = step;
        return true;
    };
    const bool stepsRun = RunHeadlessSteps(plan, hooks) && readDrawn();
    // A video cut short by a signal is abandoned, never left looking whole; the frames queued for
    // --frames are written whole.
    bool handedOn = false;
    if (stepsRun && !(video && InterruptSignal())) {
        handedOn = readBack.Finish();
    } else {
        if (video)
            video->Cancel();
        readBack.Stop();
    }
    readBack.Release();
    bool written = stepsRun && handedOn && !TerminationRequested();
    if (video && !video->Finish(written))
        written = false;
    StopProduction(engine, options);
    ForgetMusicClock(engine);
    gl.Destroy();
    if (video && InterruptSignal())
        return TerminationStatus(InterruptSignal());
    return written ? 0 : 1;
}

void PlayOnDisplay(DemoEngine& engine, DisplayWindow& display, const DisplayOptions& options, const RunOptions& run)
{
    const std::unique_ptr<SystemMusic> music = ChooseMusicClock(engine, options, false);
    music->SetAudioOffset(run.audioOffsetMilliseconds);
    ShowLoadingScreen(options, [&] { display.Present(); });
    LoadProduction(engine, options, false);
    ReportMarksAfterTheEnd(engine);
    uint32_t step = 0;
    LoopState state;
    InputState input;
    LoopHooks hooks = DisplayLoopHooks(display);
    hooks.engineStep = [&] {
        music->HoldStepPosition(state.stepPosition);
        const bool ended = EngineStep(engine, ++step, run.trace);
        return ended || (run.steps >= 0 && step >= run.steps);
    };
    hooks.draw = [&engine] { engine.Draw(); };
    // The steps keep time with what is heard, so the marks fire as their beat sounds.
    hooks.musicPosition = [&music] { return music->HeardPosition(); };
    state.quitRequested = run.steps == 0 ? 1 : 0;
    RunMainLoop(state, input, hooks);
    if (run.trace)
        TraceMusicRing(music->RingWatch());
    StopProduction(engine, options);
    ForgetMusicClock(engine);
}

int RunInteractive(DemoEngine& engine, DisplayOptions& options, const RunOptions& run)
{
    if (!StartVideo())
        return 1;
    if (!SettleScreen(options)) {
        StopVideo();
        return 1;
    }
    if (!run.studio)
        UseMessageBoxes();  // the studio shows the loaders' messages in its overlay instead
    if (!run.skipDialog && ShowSetupDialog(options) == 0) {
        StopVideo();
        return 0;
    }
    ApplyResolutionChoice(options);
    if (run.startSeconds > 0.0 && !UsesStudio(run))
        Warn("kaplo: --start applies to headless runs; playing from the beginning");
    DisplayWindow display;
    if (!display.Open(kWindowTitle, options.screenWidth, options.screenHeight, options.colorDepth,
                      options.fullScreen, options.screen)) {
        StopVideo();
        return display.ClosedWhileOpening() ? 0 : 1;
    }
    if (UsesStudio(run))
        RunStudioOnDisplay(display, options, run);
    else
        PlayOnDisplay(engine, display, options, run);
    display.Close();
    StopVideo();
    return 0;
}

// Outside the studio (which watches the file and shows its faults as it plays), a --timeline
// that cannot be played is refused before anything starts; its marks replace the marks file's.
bool UseTimelineFile(const RunOptions& run, DemoEngine& engine)
{
    if (run.timelinePath.empty() || run.studio)
        return true;
    std::vector<Mark> marks;
    std::string error;
    if (!CompileTimelineFile(run.timelinePath, marks, error)) {
        std::fprintf(stderr, "kaplo: %s\n", error.c_str());
        return false;
    }
    if (!UsesStudio(run))
        engine.timeline.HoldMarks(std::move(marks));
    return true;
}

// A production folder that holds a text timeline (as kaplo-new makes it) plays it when no
// --timeline is given: the studio opens, watches and saves it.
void UseProductionsTimeline(RunOptions& run)
{
    std::error_code error;
    if (run.timelinePath.empty() && fs::is_regular_file(kProductionTimelinePath, error))
        run.timelinePath = FromStartDirectory(kProductionTimelinePath);
}

// The song of --music in place of the production's; a song turned into an MP3 says where it is kept.
bool ChooseSong(const RunOptions& run)
{
    SongChoice choice;
    std::string error;
    if (!UseSong(run.musicPath, choice, error)) {
        std::fprintf(stderr, "kaplo: %s\n", error.c_str());
        return false;
    }
    if (choice.converted)
        std::fprintf(stderr, "kaplo: %s turned into an MP3, kept as %s\n", run.musicPath.c_str(), choice.path.c_str());
    return true;
}

int Usage(const std::string& error)
{
    std::fprintf(stderr, "kaplo: %s\n%s", error.c_str(), UsageText());
    return 2;
}

// A run that writes its frames ends with the music; when the song cannot be read to end it, the
// run's length must be given. Answers the usage error, empty when the run can go.
std::string LengthWithoutMusic(const RunOptions& run)
{
    const bool writes = !run.framesDir.empty() || !run.exportPath.empty();
    if (!writes || run.studio || run.steps >= 0 || run.exportSegment >= 0)
        return "";
    const MusicFileInfo music = ReadMusicInfo(SongPath());
    if (music.readable)
        return "";
    const std::string why = music.problem.empty() ? "cannot be read" : music.problem;
    return std::string(run.exportPath.empty() ? "--frames" : "--export") + " needs --steps or --duration: " +
           SongPath() + " " + why + ", so the music cannot end the run";
}
} // namespace

namespace {
int RunProduction(DemoEngine& engine, const RunOptions& run)
{
    if (run.headless)
        return RunHeadless(engine, displayOptions, run);
    if (run.calibrate)
        return RunCalibration(displayOptions, run);
    return RunInteractive(engine, displayOptions, run);
}
} // namespace

int RunKaplo(int argc, const char* const* argv)
{
    QuietLibraryMessages();
    NameAudioStreams(kWindowTitle);
    CommandLine line = ParseCommandLine(argc, argv);
    switch (line.outcome) {
    case CommandLineOutcome::Usage:
        return Usage(line.error);
    case CommandLineOutcome::Help:
        std::fputs(UsageText(), stdout);
        return 0;
    case CommandLineOutcome::Version:
        std::fputs(VersionText(), stdout);
        return 0;
    case CommandLineOutcome::Run:
        break;
    }
    RunOptions run = line.run;
    run.framesDir = FromStartDirectory(run.framesDir);
    run.exportPath = FromStartDirectory(run.exportPath);
    run.exportPlanDir = FromStartDirectory(run.exportPlanDir);
    run.timelinePath = FromStartDirectory(run.timelinePath);
    run.musicPath = FromStartDirectory(run.musicPath);
    if (run.controlPath != "-")
        run.controlPath = FromStartDirectory(run.controlPath);
    run.dataDir = FromStartDirectory(run.dataDir);
    run.startDirectory = FromStartDirectory(".");
    // The engine of a plain run (the studio's runs build their own); nothing is read until it starts.
    const std::unique_ptr<DemoEngine> engine = FreshEngine();
    if (!EnterProduction(run))
        return 1;
    UseProductionsTimeline(run);
    if (!ChooseSong(run))
        return 1;
    if (const std::string error = LengthWithoutMusic(run); !error.empty())
        return Usage(error);
    if (!MakeFramesDirectory(run.framesDir) || !UseTimelineFile(run, *engine))
        return 1;
    displayOptions = line.display;
    CatchTerminationSignals();
    const int status = RunProduction(*engine, run);
    // A run a signal ended says so (a studio has said it already, with its unsaved state).
    if (const int signal = TerminationSignal()) {
        ReportTermination();
        return TerminationStatus(signal);
    }
    return status;
}
