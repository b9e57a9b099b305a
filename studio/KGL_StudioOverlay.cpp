/*
 * Passes the back end's pointer events to the panels and draws them inside its frame.
 */
#include "studio/KGL_StudioOverlay.h"

bool StudioOverlay::Open(DisplayWindow& display)
{
    if (!backEnd.Open(display))
        return false;
    // The listener captures this, so the overlay must stay at its address once opened.
    backEnd.ListenToPointer([this](const OverlayPointer& pointer) { panels.TakePointer(pointer); });
    return true;
}

OverlayInput StudioOverlay::Draw(const OverlayView& view)
{
    if (!backEnd.IsOpen())
        return {};
    backEnd.BeginFrame(OverlayFontScale);
    const OverlayInput input = panels.Draw(view);
    backEnd.EndFrame();
    return input;
}
