#pragma once
// A window destroyed from outside (a window manager's "destroy", xdotool windowclose)
// makes every later request on it fail, and Xlib's default handler would end the
// program with status 1. While a watched window is open, errors about it only mark it
// lost, and so does a failed GLX make-current (on a window just destroyed GL sees the loss
// first, as an error on its context). One window is watched at a time: the setup dialog's,
// then the display's.
struct SDL_Window;

// Starts watching the window (on X11 for its loss; on Wayland its connection, for the compositor's).
void WatchForLoss(SDL_Window* window);
// Destroys the window, letting the errors about an already destroyed one arrive while
// they are still expected, then stops watching.
void DestroyWatchedWindow(SDL_Window* window);
// True once the watched window was destroyed from outside; it stays true after it is closed.
bool WatchedWindowLost();
