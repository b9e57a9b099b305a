#include "app/KGL_StudioRun.h"

#include "app/KGL_ExportRun.h"
#include "app/KGL_LoadingScreen.h"
#include "app/KGL_Studio.h"
#include "app/KGL_StudioView.h"
#include "common/KGL_GL.h"
#include "engine/KGL_Production.h"
#include "platform/KGL_ControlInput.h"
#include "platform/KGL_Display.h"
#include "platform/KGL_HeadlessGL.h"
#include "platform/KGL_Overlay.h"
#include "platform/KGL_Shutdown.h"
#include "platform/KGL_Ticks.h"

#include <SDL.h>

#include <cstdio>
#include <memory>

namespace {
constexpr int kStudioWaitMilliseconds = 5;  // the studio looks for commands and steps this often
constexpr uint32_t kOverlayRefreshMilliseconds = 100;
constexpr int kAudioOffsetKeyMilliseconds = 5;  // what one press of - or = moves the pictures

StudioSetup SetupOf(const DisplayOptions& options, const RunOptions& run)
{
    StudioSetup setup;
    setup.display = options;
    setup.studio = run.studio;
    setup.trace = run.trace;
    setup.overlay = run.studio;
    setup.timelinePath = run.timelinePath;
    setup.beatsPerMinute = run.beatsPerMinute;
    setup.audioOffsetMilliseconds = run.audioOffsetMilliseconds;
    return setup;
}

// Answers every command that has arrived, one line each on stdout; true when there was one.
bool AnswerCommands(ControlInput& control, Studio& studio)
{
    bool answered = false;
    std::string line;
    // A termination signal is not kept waiting behind the commands still queued.
    while (!studio.QuitRequested() && !TerminationRequested() && control.TakeLine(line)) {
        const std::string answer = studio.Execute(ParseControlLine(line));
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
        answered = true;
    }
    return answered;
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

// Studio keys; Escape is the loop's own.
void ApplyStudioKey(Studio& studio, SDL_Keycode key)
{
    switch (key) {
    case SDLK_SPACE: studio.TogglePause(); break;
    case SDLK_LEFT: studio.SeekBy(-1.0); break;
    case SDLK_RIGHT: studio.SeekBy(1.0); break;
    case SDLK_PAGEUP: studio.SeekBy(-10.0); break;
    case SDLK_PAGEDOWN: studio.SeekBy(10.0); break;
    case SDLK_UP: studio.SeekToMark(-1); break;
    case SDLK_DOWN: studio.SeekToMark(1); break;
    case SDLK_HOME: studio.SeekTo(0.0); break;
    case SDLK_LEFTBRACKET: studio.SetLoopStart(); break;
    case SDLK_RIGHTBRACKET: studio.SetLoopEnd(); break;
    case SDLK_BACKSPACE: studio.ClearLoop(); break;
    case SDLK_F5: studio.Reload(true); break;
    case SDLK_F1: studio.ShowOverlay(!studio.OverlayShown()); break;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: studio.AdjustAudioOffset(-kAudioOffsetKeyMilliseconds); break;
    case SDLK_EQUALS:
    case SDLK_KP_PLUS: studio.AdjustAudioOffset(kAudioOffsetKeyMilliseconds); break;
    default: break;
    }
}

class DisplayStudioLoop {
public:
    DisplayStudioLoop(DisplayWindow& window, StudioOverlay& o, Studio& s, ControlInput& c, bool keys)
        : display(window), overlay(o), studio(s), control(c), studioKeys(keys)
    {
    }

    void Run()
    {
        uint32_t lastPresent = TickMilliseconds();
        // A window destroyed from outside, or a termination signal, ends the studio as its close button would.
        while (!studio.QuitRequested() && !display.IsLost() && !TerminationRequested()) {
            bool changed = TakeEvents();
            changed = AnswerCommands(control, studio) || changed;
            const uint32_t now = TickMilliseconds();
            studio.WatchFiles(now);
            changed = (active && studio.Tick(now)) || changed;
            // The overlay's figures move on their own: a still picture is shown again a few times a second.
            if (changed || now - lastPresent >= kOverlayRefreshMilliseconds) {
                Present();
                lastPresent = now;
            }
            display.WaitForEvent(kStudioWaitMilliseconds);
        }
    }

private:
    // True when an event came.
    bool TakeEvents()
    {
        bool any = false;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            any = true;
            overlay.TakeEvent(event);
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                studio.RequestQuit();
            } else if (event.type == SDL_WINDOWEVENT) {
                if (event.window.event == SDL_WINDOWEVENT_MINIMIZED || event.window.event == SDL_WINDOWEVENT_HIDDEN)
                    active = false;
                else if (event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_SHOWN)
                    active = true;
            } else if (event.type == SDL_KEYDOWN) {
                if (event.key.keysym.sym == SDLK_ESCAPE)
                    studio.RequestQuit();
                else if (studioKeys)
                    ApplyStudioKey(studio, event.key.keysym.sym);
            }
        }
        return any;
    }

    void Present()
    {
        display.ComposeFrame();
        if (studio.OverlayShown()) {
            const float pressed = overlay.Draw(BuildOverlayView(studio));
            if (pressed >= 0.0f && studioKeys)
                SeekFromStrip(pressed);
        }
        display.SwapAndBindFrame();
    }

    // A press or drag on the strip seeks there; a drag seeks again only once it moved a step.
    void SeekFromStrip(float at)
    {
        const double seconds = at * studio.LengthSeconds();
        if (FirstDrawnStep(seconds) == FirstDrawnStep(studio.CurrentSeconds()))
            return;
        studio.SeekTo(seconds);
    }

    DisplayWindow& display;
    StudioOverlay& overlay;
    Studio& studio;
    ControlInput& control;
    bool studioKeys;
    bool active = true;
};

std::unique_ptr<MusicTransport> ChooseTransport(const DisplayOptions& options)
{
    if (options.useSound)
        if (auto sound = MakeSoundTransport(kMusicPath))
            return sound;
    return MakeWallTransport();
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
        while (!studio.QuitRequested() && !TerminationRequested()) {
            AnswerCommands(control, studio);
            // Nothing can drive a headless studio once its commands have ended.
            if (!control.IsOpen() || control.Ended())
                break;
            const uint32_t now = TickMilliseconds();
            studio.WatchFiles(now);
            if (studio.Tick(now))
                gl.Present();
            control.Wait(kStudioWaitMilliseconds);
        }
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
    if (!overlay.Open(display.Window(), display.Context()))
        std::fprintf(stderr, "kaplo: the studio overlay cannot start; playing without it\n");
    StudioMusic music(ChooseTransport(options));
    Studio studio(SetupOf(options, run), music, display.Frame());
    studio.Start(true);
    DisplayStudioLoop(display, overlay, studio, control, run.studio).Run();
    ReportTermination("the studio had " + studio.UnsavedState());
}
