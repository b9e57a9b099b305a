#pragma once
// The studio's overlay: Dear ImGui drawn over the presented picture (in the window's
// back buffer, after the frame was scaled into it), never into the production's own
// frame. A readout at the top left, the messages under it, and a timeline strip
// across the bottom with a tick per mark and the play head; a click or a drag on
// the strip asks for a seek.
#include <string>
#include <vector>

class DisplayWindow;
union SDL_Event;

// The palette holds one colour per kind of event, then this grey for the rest.
constexpr int kOverlayGrey = 9;

struct OverlayTick {
    float at = 0.0f;  // 0..1 along the strip
    int colour = 0;   // index into the overlay's palette (the kind of event)
};

struct OverlayView {
    std::vector<std::string> readout;   // one line each
    std::vector<std::string> messages;  // the state now (what the last load said), oldest first
    std::vector<std::string> history;   // every message kept, oldest first; shown when showHistory
    bool showHistory = false;
    std::vector<std::string> help;      // the commands and their keys; shown when showHelp
    bool showHelp = false;
    std::vector<OverlayTick> ticks;
    std::vector<std::string> legend;    // the name of each palette colour in use, by index
    float head = 0.0f;                  // 0..1
    bool looping = false;
    float loopStart = 0.0f, loopEnd = 0.0f;  // 0..1
};

// Where the strip lies on the window, in window coordinates.
struct StripArea {
    float x = 0.0f, y = 0.0f, width = 1.0f, height = 0.0f;
    bool Holds(float px, float py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

class StudioOverlay {
public:
    virtual ~StudioOverlay();

    // Needs the window's GL context current; makes the overlay's textures at once and takes
    // the window's raw events through its tap. False when ImGui cannot start.
    bool Open(DisplayWindow& display);
    void Close();
    // Hands a window event to ImGui (the mouse on the strip).
    void TakeEvent(const SDL_Event& event);
    // True once after the mouse moved, was pressed or released over the window.
    bool TakeMouseActivity();
    // Draws the overlay into the bound default framebuffer, its text and strip scaled to the
    // window's size. Answers where on the strip the mouse is pressed or dragged (0..1), or -1.
    float Draw(const OverlayView& view);

private:
    bool open = false;
    DisplayWindow* tapped = nullptr;
    bool mouseActivity = false;
    StripArea strip;        // as last drawn
    bool dragging = false;  // the left button went down on the strip and is still down
    bool pressedSinceDraw = false;
    float dragX = 0.0f;
};
