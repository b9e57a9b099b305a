#pragma once
// What a window manager does to a window on the test's X server (Xvfb runs none).
#include <string>

// Asks the window (an X id, decimal or 0x hex, as xdotool and xwininfo print it) on $DISPLAY
// to close, as a window manager's close button does: a WM_DELETE_WINDOW message of the
// WM_PROTOCOLS the window takes part in. False when the display or the id cannot be used.
bool AskWindowToClose(const std::string& window);
