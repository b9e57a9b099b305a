#pragma once
// platform/: the only folder that talks to the OS and the libraries (windows, GL, sound, ffmpeg, files).
// The interactive display: one SDL2 window with a compatibility GL context.
// The production draws at the render size into the kept FrameTarget; every
// present scales that frame to the window with its aspect kept (black bars).
// Fullscreen is a borderless window over the current desktop mode: the mode
// itself is never changed.
#include "platform/KGL_FrameTarget.h"
#include "platform/KGL_Input.h"

#include <functional>
#include <string>

struct SDL_Window;
union SDL_Event;

struct PresentRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The largest rectangle of the frame's aspect that fits the window, centred.
PresentRect FitKeepingAspect(int frameWidth, int frameHeight, int windowWidth, int windowHeight);

// True once a display window was destroyed from outside (it stays true after it is closed).
bool DisplayWindowWasLost();

class DisplayWindow {
public:
    virtual ~DisplayWindow();

    // Needs StartVideo(). Opens the window, makes its context current, fills GLExt()
    // and binds a frame of the render size. False (one line on stderr) when it cannot,
    // and false without a line when the window was destroyed from outside meanwhile.
    // `screen` (from 0, as ListScreens counts) is the screen the fullscreen window covers, or the
    // window is centred on (ConnectForScreen readies SDL for it).
    bool Open(const char* title, int width, int height, int colorDepth, bool fullScreen, int screen = 0);
    // Restores the cursor and the screen saver and releases the context and window; safe to repeat.
    void Close();
    bool IsOpen() const { return window != nullptr; }

    // True once the window was destroyed from outside the program.
    bool IsLost() const;
    // True when the last Open gave up because its window was destroyed from outside.
    bool ClosedWhileOpening() const { return closedWhileOpening; }
    // Takes one waiting window event into the input state; false when none was waiting.
    // A lost window reads as a close request.
    bool TakeEvent(InputState& input);
    // Every event TakeEvent takes is shown to the tap first, raw (the studio's overlay
    // reads the mouse from them); an empty tap removes it.
    void SetEventTap(std::function<void(const SDL_Event&)> tap) { eventTap = std::move(tap); }
    // Waits for a window event for at most the given time, without taking it.
    void WaitForEvent(uint32_t milliseconds);
    // Shows the frame drawn last, scaled to the window; the frame stays bound for drawing.
    void Present();
    // The first half of Present: the frame scaled into the window's back buffer, black bars around it.
    void ComposeFrame();
    // The second half: shows the back buffer and binds the frame again for drawing.
    void SwapAndBindFrame();
    SDL_Window* Window() const { return window; }
    void* Context() const { return context; }
    void DrawableSize(int& width, int& height) const;
    bool HasVsync() const { return vsync; }
    FrameTarget& Frame() { return frame; }

private:
    SDL_Window* window = nullptr;
    void* context = nullptr;
    FrameTarget frame;
    bool cursorHidden = false;
    bool vsync = false;
    bool closedWhileOpening = false;
    std::function<void(const SDL_Event&)> eventTap;

    bool GiveUpOpening(const std::string& problem);
};
