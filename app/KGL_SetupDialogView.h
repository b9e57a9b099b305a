#pragma once
#include "run/KGL_DisplayOptions.h"

// Shows the setup dialog in its own borderless, centred window until "GO !"
// (or Enter) or "Back to Reality" (or Escape, or closing it). Returns 1 to go
// on, 0 to end the program, -1 when the dialog could not be shown (the options
// then stay as they are). Needs StartVideo().
int ShowSetupDialog(DisplayOptions& options);

struct DialogControlLayout;
// The dialog's look on the current ImGui context: its colours and its font (DejaVu Sans), its
// sizes, font and layout scaled by `scale` (the screen's density: 2 on a 192-dpi panel).
void StyleSetupDialog(float scale = 1.0f);
struct DialogPictureSize {
    float width, height;
};
// The top picture as drawn, in pixels: its file's 420 x 165 at the density of the last StyleSetupDialog.
DialogPictureSize DialogPicturePixels();
// How wide a radio button or check box draws, mark and caption, in dialog units (after StyleSetupDialog
// and a built font atlas).
float ControlWidthUnits(const DialogControlLayout& control);
