#pragma once
// A small window for a dialog drawn with Dear ImGui: borderless, centred on the screen,
// with a compatibility GL context of its own and an ImGui context fed its events and
// drawn through OpenGL. The caller draws with ImGui between BeginFrame and EndFrame.
#include "platform/KGL_Input.h"

#include <cstdint>

struct SDL_Window;

class DialogWindow {
public:
    DialogWindow() = default;
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;
    ~DialogWindow();

    // Needs StartVideo(). Opens the window, makes its context current (swapping on the vertical
    // blank), raises it and creates the ImGui context wired to it. False when any of it cannot be made.
    // Centred on `screen` (from 0, as ListScreens counts; ConnectForScreen readies SDL for it).
    bool Open(const char* title, int width, int height, int screen = 0);
    // Ends the ImGui context, then the GL context and the window; safe to repeat.
    void Close();
    bool IsOpen() const { return window != nullptr; }

    // Takes one waiting window event: ImGui sees it, then it is folded into the input state
    // (a close request, key presses without auto-repeats); false when none was waiting.
    // A window destroyed from outside reads as one close request.
    bool TakeEvent(InputState& input);
    // Waits for a window event for at most the given time, without taking it.
    void WaitForEvent(uint32_t milliseconds);
    void SetTitle(const char* title);

    // Starts an ImGui frame the size of the window.
    void BeginFrame();
    // Renders the frame's ImGui draw lists over a clear of the given colour and shows them.
    void EndFrame(float red, float green, float blue);

private:
    SDL_Window* window = nullptr;
    void* context = nullptr;
    bool imguiOpen = false;
    bool lossTaken = false;  // the close request of a window destroyed from outside was taken
};
