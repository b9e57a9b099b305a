#pragma once
// The studio overlay's panels, drawn with ImGui's own API into a frame its back end began
// (platform/KGL_Overlay.h): a readout at the top left, the messages under it, a timeline strip
// across the bottom (the music's waveform, a bar/beat ruler, a tick per mark, the play head)
// and, when shown, the marks panel with the event picker at the right. The pointer's events
// drive the strip: what the mouse did (a seek on the strip, a mark dragged, the wheel, a row
// clicked) is answered from each draw.
#include "platform/KGL_Overlay.h"

#include <functional>
#include <string>
#include <vector>

// The palette holds one colour per kind of event, then this grey for the rest.
constexpr int kOverlayGrey = 9;

struct OverlayTick {
    float at = 0.0f;  // 0..1 along the strip
    int colour = 0;   // index into the overlay's palette (the kind of event)
    int mark = -1;    // the mark's index (as `marks` lists it); -1: not one a drag can move
    bool selected = false;
    std::string label;  // the event's name, drawn where there is room
    // The effect's shape (0..1 along the strip like `at`): it rises from where the mark fires to
    // its peak and falls to its end; both at the firing point for an act on its own step.
    float firesAt = 0.0f, peakAt = 0.0f, endAt = 0.0f;
    bool late = false;     // fires after its own step: drawn at both, joined
    bool ignored = false;  // a flash its running plane ignores: no shape, a cross
};

struct OverlayRulerTick {
    float at = 0.0f;    // 0..1 along the strip
    bool bar = false;   // a bar line, else a beat
    bool sixteenth = false;  // a sixteenth between beats: the shortest tick
    std::string label;
};

struct OverlayPanelRow {
    std::string text;   // "m:ss.mmm  bar.beat.sixteenth  event  peak m:ss.mmm", "!" when it warns
    std::string warning;  // what it will not do as written, shown when the pointer rests on it
    int colour = 0;
    bool greyed = false;   // never fires (at or after the music's end)
    bool warned = false;   // fires later than written, or does nothing
    bool atHead = false;   // the mark the play head last passed
    bool selected = false;
};

// A detected onset on the strip: where, and how strong (0..1, 1 the song's strongest).
struct OverlayOnset {
    float at = 0.0f;
    float strength = 0.0f;
};

// The lowest and highest sample (-1..1) of each column of the strip's waveform, and how loud its
// lows, mids and highs are (the loudest 1; all 0 while the song's bands are not known): a column
// is drawn redder where the lows lead (a kick), bluer where the highs do (a hi-hat).
struct OverlayWaveColumn {
    float low = 0.0f, high = 0.0f;
    float lows = 0.0f, mids = 0.0f, highs = 0.0f;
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
    float head = 0.0f;                  // 0..1; outside it when the play head is not in the strip's span
    bool looping = false;
    float loopStart = 0.0f, loopEnd = 0.0f;  // 0..1
    // The waveform for as many columns as the strip has pixels; empty: none (yet).
    std::function<std::vector<OverlayWaveColumn>(int columns)> wave;
    // The bar/beat ruler for a strip this many pixels wide.
    std::function<std::vector<OverlayRulerTick>(int columns)> ruler;
    std::vector<OverlayOnset> onsets;   // the music's onsets inside the strip's span, once analysed
    std::string stripLabel;             // the span shown, at the strip's left
    std::string beyondEnd;              // "102 marks after the music's end", at the strip's right
    std::vector<std::string> warnings;  // what the marks will not do as written
    std::vector<std::string> recordKeys;  // in record mode: "1 white-flash", ... the keys' events
    bool showPanel = false;
    std::vector<OverlayPanelRow> panel;
    std::string panelTitle;             // snap, record mode, unsaved edits
    std::vector<std::string> picker;    // the event names the picker's search finds
    int picked = -1;                    // the row of the event Insert places, -1 when not listed
    std::string pickedName;
};

// What the mouse and the panel asked for while the overlay was drawn.
struct OverlayInput {
    float seekAt = -1.0f;      // 0..1 of the strip: pressed or dragged on it away from a mark
    int movedMark = -1;        // a mark dragged along the strip and let go ...
    float movedTo = 0.0f;      // ... here (0..1)
    float wheel = 0.0f;        // wheel notches over the strip (positive: away from the user)...
    float wheelAt = 0.0f;      // ... with the pointer here (0..1)
    int clickedRow = -1;       // a marks panel row clicked
    bool clickAdds = false;    // ... or a mark's tick, with Shift held: it joins or leaves the selection
    int toggledMark = -1;      // a mark's tick shift-clicked
    float selectFrom = -1.0f;  // a drag over the marks' lane away from any tick, let go: the marks
    float selectTo = -1.0f;    // between these two (0..1) are selected
    int pickedRow = -1;        // a picker row clicked
    bool queryChanged = false;
    std::string query;         // the picker's search text
};

// Where the strip lies on the window, in window coordinates.
struct StripArea {
    float x = 0.0f, y = 0.0f, width = 1.0f, height = 0.0f;
    bool Holds(float px, float py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// Where the readout (top left) and the marks panel (top right) lie as last drawn: they never
// overlap and nothing in them is cut off, from 800x600 up.
struct OverlayBox {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    float contentWidth = 0.0f;  // the widest line laid out in it
};

class StudioPanels {
public:
    // A pointer event of the window: a press on the strip starts a drag that lasts until the
    // button goes up, wherever the pointer goes meanwhile; a press on a mark's tick takes the mark.
    void TakePointer(const OverlayPointer& pointer);
    // Draws the panels into the frame begun; what the mouse asked for since the last draw.
    OverlayInput Draw(const OverlayView& view);
    // Where the strip lies on the window, as last drawn.
    const StripArea& Strip() const { return strip; }
    const OverlayBox& Readout() const { return readoutBox; }
    const OverlayBox& Panel() const { return panelBox; }  // width 0 while the panel is hidden

private:
    struct DrawnTick {
        float x;
        int mark;
    };
    void DrawStripMarks(const OverlayView& view, float left, float top, float width, float height);
    void DrawPanel(const OverlayView& view, OverlayInput& input);
    void DrawStrip(const OverlayView& view);

    StripArea strip;        // as last drawn
    OverlayBox readoutBox, panelBox;
    std::vector<DrawnTick> drawnTicks;  // where the marks were drawn last
    bool dragging = false;  // the left button went down on the strip and is still down
    bool pressedSinceDraw = false;
    float dragX = 0.0f;
    float pointerX = 0.0f, pointerY = 0.0f;
    int draggedMark = -1;   // the mark a drag holds, -1 for a seek
    bool selecting = false; // the drag began in the marks' lane away from a tick: it selects
    float selectStartX = 0.0f;
    float selectedFromX = -1.0f, selectedToX = -1.0f;  // a selecting drag let go since the last draw
    int toggledMark = -1;   // a tick shift-clicked since the last draw
    int releasedMark = -1;  // a mark let go since the last draw
    float releasedX = 0.0f;
    float wheel = 0.0f, wheelX = 0.0f;
    char query[64] = {};
    int lastHeadRow = -1;   // the panel scrolls to the play head's row when it changes
};

// The text's scale for a window this high: the overlay is laid out for 600 pixels.
float OverlayFontScale(float windowHeight);
