#pragma once
// Dear ImGui's back end on the display window: the context, the SDL and OpenGL2 back ends, the
// window's events fed to it, a frame begun and rendered into the bound default framebuffer
// (after the frame was scaled into it, never into the production's own frame). What is drawn
// between BeginFrame and EndFrame is the caller's (ImGui's own API); the mouse's presses,
// drags and wheel are handed on as pointer events.
#include <functional>

class DisplayWindow;
union SDL_Event;

// What the mouse did on the window, in window coordinates.
struct OverlayPointer {
    enum class Kind { Move, Press, Release, Wheel };
    Kind kind = Kind::Move;
    float x = 0.0f, y = 0.0f;  // Move, Press, Release (the left button)
    float wheel = 0.0f;        // Wheel: notches, positive away from the user
};

class OverlayBackEnd {
public:
    virtual ~OverlayBackEnd();

    // Needs the window's GL context current; makes ImGui's textures at once and takes the
    // window's raw events through its tap. False when ImGui cannot start.
    bool Open(DisplayWindow& display);
    void Close();
    bool IsOpen() const { return open; }
    // The mouse's events go to `listener` as they arrive.
    void ListenToPointer(std::function<void(const OverlayPointer&)> listener) { pointer = std::move(listener); }
    // Hands a window event to ImGui and the pointer listener.
    void TakeEvent(const SDL_Event& event);
    // True once after the mouse moved, was pressed or released, or text was typed over the window.
    bool TakeMouseActivity();
    // Begins a frame: the back ends take the window's size and input, `fontScale` of the window's
    // height (in points) scales the text, and ImGui's frame starts. The overlay is laid out in points (the
    // window's pixels over its screen's density) and the pointer is handed over in points.
    void BeginFrame(const std::function<float(float height)>& fontScale);
    // Ends the frame and renders it into the bound framebuffer.
    void EndFrame();
    // True while a text field has the keyboard (as the last frame ended): keys are typing.
    bool Typing() const { return typing; }

private:
    bool open = false;
    DisplayWindow* tapped = nullptr;
    bool mouseActivity = false;
    bool typing = false;
    float density = 1.0f;  // the window's screen's (ScreenDensity): the overlay's pixels per point
    std::function<void(const OverlayPointer&)> pointer;
};
