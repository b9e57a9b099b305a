#pragma once
// The studio's overlay: Dear ImGui drawn over the presented picture (in the window's
// back buffer, after the frame was scaled into it), never into the production's own
// frame. A readout at the top left, the messages under it, and a timeline strip
// across the bottom with a tick per mark and the play head; a click or a drag on
// the strip asks for a seek.
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

// The palette holds one colour per kind of event, then this grey for the rest.
constexpr int kOverlayGrey = 9;

struct OverlayTick {
    float at = 0.0f;  // 0..1 along the strip
    int colour = 0;   // index into the overlay's palette (the kind of event)
};

struct OverlayView {
    std::vector<std::string> readout;   // one line each
    std::vector<std::string> messages;  // oldest first
    std::vector<OverlayTick> ticks;
    std::vector<std::string> legend;    // the name of each palette colour in use, by index
    float head = 0.0f;                  // 0..1
    bool looping = false;
    float loopStart = 0.0f, loopEnd = 0.0f;  // 0..1
};

class StudioOverlay {
public:
    virtual ~StudioOverlay();

    // Needs the window's GL context current; makes the overlay's textures at once. False when
    // ImGui cannot start.
    bool Open(SDL_Window* window, void* glContext);
    void Close();
    // Hands a window event to ImGui (the mouse on the strip).
    void TakeEvent(const SDL_Event& event);
    // Draws the overlay into the bound default framebuffer. Answers where on the strip the
    // mouse is pressed or dragged (0..1), or -1 when it is not.
    float Draw(const OverlayView& view);

private:
    bool open = false;
};
