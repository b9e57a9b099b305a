#pragma once
// The studio's overlay in the display window: the ImGui back end (platform/KGL_Overlay.h) with
// the studio's panels (studio/KGL_OverlayPanels.h) drawn in its frames and fed its pointer events.
#include "studio/KGL_OverlayPanels.h"

class DisplayWindow;

class StudioOverlay {
public:
    // Needs the window's GL context current; makes the overlay's textures at once and takes
    // the window's raw events. False when ImGui cannot start.
    bool Open(DisplayWindow& display);
    // True once after the mouse moved, was pressed or released over the window.
    bool TakeMouseActivity() { return backEnd.TakeMouseActivity(); }
    // Draws the overlay into the bound default framebuffer, its text and strip scaled to the
    // window's size; what the mouse asked for since the last draw (nothing when it did not open).
    OverlayInput Draw(const OverlayView& view);
    // True while a text field (the picker's search) has the keyboard: keys are typing, not commands.
    bool Typing() const { return backEnd.Typing(); }

private:
    StudioPanels panels;    // before the back end, whose listener holds it
    OverlayBackEnd backEnd;
};
