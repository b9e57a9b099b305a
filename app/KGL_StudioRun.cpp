#include "app/KGL_StudioRun.h"

#include "app/KGL_LiveImport.h"
#include "app/KGL_LoadingScreen.h"
#include "common/KGL_GL.h"
#include "engine/KGL_Production.h"
#include "platform/KGL_ControlInput.h"
#include "platform/KGL_Display.h"
#include "platform/KGL_HeadlessGL.h"
#include "platform/KGL_Shutdown.h"
#include "platform/KGL_Ticks.h"
#include "run/KGL_DisplayHooks.h"
#include "run/KGL_MainLoop.h"
#include "run/KGL_RunSong.h"
#include "run/KGL_Trace.h"
#include "studio/KGL_SavePlace.h"
#include "studio/KGL_Studio.h"
#include "studio/KGL_StudioCommands.h"
#include "studio/KGL_StudioOverlay.h"
#include "studio/KGL_StudioView.h"
#include "studio/KGL_WaveformLoader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <memory>

namespace {
constexpr uint32_t kControlWaitMilliseconds = 5;  // a control channel is looked at this often
constexpr uint32_t kOverlayRefreshMilliseconds = 100;
// Lines answered in one pass at most: the steps and the window go on under a flood.
constexpr int kLinesPerPass = 256;

StudioSetup SetupOf(const DisplayOptions& options, const RunOptions& run)
{
    StudioSetup setup;
    setup.display = options;
    setup.studio = run.studio;
    setup.trace = run.trace;
    setup.overlay = run.studio;
    // The studio plays what an earlier save kept among the user's data for this production.
    const OpenedTimeline opened = run.studio ? OpenTimelineHere(run.timelinePath) : OpenedTimeline{run.timelinePath, ""};
    setup.timelinePath = opened.timelinePath;
    setup.openingNote = opened.note;
    setup.beatsPerMinute = run.beatsPerMinute;
    setup.audioOffsetMilliseconds = run.audioOffsetMilliseconds;
    setup.startSeconds = run.startSeconds;
    setup.screenshotDirectory = run.startDirectory;
    setup.lastStep = run.steps;
    return setup;
}

bool OpenControl(const RunOptions& run, ControlInput& control)
{
    if (run.controlPath.empty())
        return true;
    std::string error;
    if (control.Open(run.controlPath, error))
        return true;
    std::fprintf(stderr, "kaplo: %s\n", error.c_str());
    return false;
}

// Answers the lines that have arrived, a bounded number of them, one answer each in order;
// true when there was one.
bool AnswerLines(ControlInput& control, Studio& studio)
{
    bool answered = false;
    ControlLine line;
    // A termination signal is not kept waiting behind the lines still queued.
    for (int taken = 0;
         taken < kLinesPerPass && !studio.QuitRequested() && !TerminationRequested() && control.TakeLine(line);
         ++taken) {
        const std::string answer =
            line.tooLong  ? ErrorAnswer("the line is longer than " + std::to_string(kLongestControlLine) + " bytes")
            : line.cutOff ? ErrorAnswer("the line was cut off: its writer closed the pipe before its newline")
                          : RunCommandLine(studio, line.text);
        control.Answer(answer);
        answered = true;
    }
    return answered;
}

void ForgetKeyPresses(InputState& input)
{
    for (auto& presses : input.chordPresses)
        std::fill(std::begin(presses), std::end(presses), uint8_t{0});
    std::fill(std::begin(input.keyPresses), std::end(input.keyPresses), uint8_t{0});
}

// The audio offset tuned in the studio, as the option that gives it next time.
void ReportAudioOffset(const Studio& studio, const RunOptions& run)
{
    if (studio.AudioOffset() == run.audioOffsetMilliseconds)
        return;
    std::printf("audio offset %d ms: play with --audio-offset %d\n", studio.AudioOffset(), studio.AudioOffset());
    std::fflush(stdout);
}

// The studio on the main loop: its hooks step the studio, and each pass answers the
// control lines, runs the keys and watches the files first.
class StudioLoop {
public:
    StudioLoop(Studio& s, ControlInput& c, bool keys, bool watchSources) : studio(s), control(c), studioKeys(keys)
    {
        if (watchSources)
            sources.Start();
    }

    // The hooks of the main loop for this studio; `base` brings the clock, events and waits.
    LoopHooks Hooks(LoopHooks base)
    {
        LoopHooks hooks = std::move(base);
        hooks.engineStep = [this] {
            studio.LiveStep();
            return studio.RunComplete();  // else the end of the music holds the studio; quit ends it
        };
        hooks.draw = [] {};  // a studio step draws its frame itself
        if (studio.KeepsOwnTime())
            hooks.musicPosition = [this] { return studio.MusicPosition(); };
        hooks.bytesPerStep = studio.BytesPerStep();
        hooks.held = [this] { return studio.Held(); };
        hooks.beforeStep = [this, clock = hooks.clock](LoopState& state, InputState& input) {
            BeforeStep(state, input, clock());
        };
        if (control.IsOpen())
            hooks.longestWait = kControlWaitMilliseconds;
        // Escape and a close of the window run `quit`, which asks first when edits are unsaved.
        hooks.escapeQuits = !studioKeys;
        hooks.closeQuits = !studioKeys;
        return hooks;
    }

    bool endsWithControl = false;          // nothing else drives it: the end of the commands ends it
    std::function<bool()> wantsPresent;    // the overlay took a mouse event: show it again
    std::function<bool()> typing;          // the keys go to a text field of the overlay, not to commands

private:
    void BeforeStep(LoopState& state, InputState& input, uint32_t now)
    {
        bool changed = AnswerLines(control, studio);
        if (typing && typing())
            ForgetKeyPresses(input);
        RunKeyBindings(studio, input, studioKeys);
        if (input.closeAsked && studioKeys) {
            input.closeAsked = 0;
            RunCommandLine(studio, "quit");
            changed = true;  // the question shows in the overlay at once
        }
        if (sources.Watch(now, studio))
            changed = true;
        studio.WatchFiles(now);
        studio.Settle();
        if (studio.TakeGridRestart()) {
            RestartOnMusicGrid(state, now, studio.MusicPosition(), studio.BytesPerStep());
            changed = true;
        }
        // The overlay's figures move on their own: a still picture is shown again a few times a second.
        if (wantsPresent && wantsPresent())
            changed = true;
        if (changed || now - lastRefresh >= kOverlayRefreshMilliseconds) {
            input.repaint = 1;
            lastRefresh = now;
        }
        if (studio.QuitRequested() || TerminationRequested() || (control.IsOpen() && control.Ended() && endsWithControl))
            state.quitRequested = 1;
    }

    Studio& studio;
    ControlInput& control;
    bool studioKeys;
    LiveImport sources;  // the sources the production was imported from, imported again when saved
    uint32_t lastRefresh = 0;
};

std::unique_ptr<MusicTransport> ChooseTransport(const DisplayOptions& options,
                                                std::shared_ptr<const Metronome> metronome = nullptr)
{
    if (options.useSound)
        if (auto sound = MakeSoundTransport(SongPath(), std::move(metronome)))
            return sound;
    return MakeWallTransport();
}

// A zoomed strip follows the play head while it plays: a page on when the head leaves it.
void FollowPlayHead(Studio& studio, StudioViewState& state)
{
    const double length = studio.LengthSeconds();
    if (state.span.Length() <= 0.0 || length <= 0.0 || studio.Held())
        return;
    const double now = studio.CurrentSeconds();
    if (now < state.span.start || now > state.span.end)
        state.span = ScrollBy(state.span, now - state.span.start, length);
}

// The production's frame (the studio drew it) scaled into the window, the overlay over it.
void PresentWithOverlay(DisplayWindow& display, StudioOverlay& overlay, Studio& studio, StudioViewState& state,
                        const WaveformLoader& waveform, bool studioKeys)
{
    display.ComposeFrame();
    if (studio.Click().On())
        studio.Click().SetTempo(studio.Tempo());  // the grid as it is now, after any edit
    if (studio.OverlayShown()) {
        glFinish();  // the frame's scaling is not the overlay's cost
        const auto started = std::chrono::steady_clock::now();
        state.peaks = waveform.Ready() ? &waveform.Peaks() : nullptr;
        FollowPlayHead(studio, state);
        const OverlayInput input = overlay.Draw(BuildOverlayView(studio, state));
        glFinish();  // the overlay's cost includes the pixels it drew, as the production's draw time does
        studio.NoteOverlayDraw(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        if (studioKeys)
            ApplyOverlayInput(studio, state, input);
    }
    display.SwapAndBindFrame();
}
} // namespace

bool UsesStudio(const RunOptions& run)
{
    return run.studio || !run.controlPath.empty();
}

int RunStudioHeadless(const DisplayOptions& options, const RunOptions& run)
{
    ControlInput control;
    if (!OpenControl(run, control))
        return 1;
    HeadlessGL gl;
    if (!gl.Create(options.screenWidth, options.screenHeight)) {
        std::fprintf(stderr, "kaplo: cannot create a headless OpenGL context\n");
        return 1;
    }
    ShowLoadingScreen(options, [] {});
    StudioMusic music(MakeStepTransport());
    {
        Studio studio(SetupOf(options, run), music, gl.Frame());
        studio.Start(true);
        StudioLoop loop(studio, control, false, run.studio);
        loop.endsWithControl = true;
        LoopHooks base;
        base.takeEvent = [](InputState&) { return false; };
        base.clock = TickMilliseconds;
        base.present = [&gl] { gl.Present(); };
        base.wait = [&control](uint32_t ms) { control.Wait(static_cast<int>(ms)); };
        LoopState state;
        state.quitRequested = run.steps == 0 ? 1 : 0;
        InputState input;
        RunMainLoop(state, input, loop.Hooks(base));
        ReportAudioOffset(studio, run);
        ReportTermination("the studio had " + studio.UnsavedState());
    }
    gl.Destroy();
    return 0;
}

void RunStudioOnDisplay(DisplayWindow& display, const DisplayOptions& options, const RunOptions& run)
{
    ControlInput control;
    if (!OpenControl(run, control))
        return;
    ShowLoadingScreen(options, [&] { display.Present(); });
    // The overlay's textures come before the production's: a rebuild frees every texture made after them.
    StudioOverlay overlay;
    if (!overlay.Open(display))
        std::fprintf(stderr, "kaplo: the studio overlay cannot start; playing without it\n");
    auto metronome = std::make_shared<Metronome>();
    StudioMusic music(ChooseTransport(options, metronome));
    Studio studio(SetupOf(options, run), music, display.Frame());
    studio.UseMetronome(metronome);
    studio.Start(true);
    // The waveform is worked out in the background; the strip shows it once it is complete.
    WaveformLoader waveform;
    if (run.studio) {
        waveform.Start(SongPath());
        studio.Grid().Start(SongPath());  // the music's tempo, downbeat and onsets, for `analyze` and the strip
    }
    StudioViewState viewState;
    StudioLoop loop(studio, control, run.studio, run.studio);
    loop.wantsPresent = [&overlay] { return overlay.TakeMouseActivity(); };
    loop.typing = [&overlay] { return overlay.Typing(); };
    LoopHooks hooks = loop.Hooks(DisplayLoopHooks(display));
    hooks.present = [&] { PresentWithOverlay(display, overlay, studio, viewState, waveform, run.studio); };
    LoopState state;
    state.quitRequested = run.steps == 0 ? 1 : 0;
    InputState input;
    RunMainLoop(state, input, hooks);
    if (run.trace)
        TraceMusicRing(music.Transport().RingWatch());
    ReportAudioOffset(studio, run);
    ReportTermination("the studio had " + studio.UnsavedState());
}
