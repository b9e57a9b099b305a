#pragma once
// The Wayland side of the display: what SDL's Wayland driver leaves unsaid. A compositor
// that dies makes SDL send a quit as if the user had asked for one; the broken connection's
// own error tells the two apart. And SDL before 2.30 crashes inside its start-up on a
// compositor that offers no input seat, which a look at the compositor's globals sees first.
#include <string>

struct SDL_Window;

// True when SDL's video start-up will take the Wayland driver: SDL_VIDEODRIVER=wayland, or a
// Wayland display named and no X display (SDL tries X11 first).
bool WaylandWillBeUsed();
// The compositor's name as a client finds it (WAYLAND_DISPLAY, or "wayland-0").
std::string WaylandDisplayName();
// Empty when SDL can start on the compositor; else the one line that says why it cannot
// (no input seat under an SDL older than 2.30, or no compositor answering).
std::string WaylandStartProblem();
// Keeps the window's Wayland connection to look at later (nothing for other drivers).
void WatchWaylandConnection(SDL_Window* window);
// The video subsystem stops: the kept connection goes with it.
void ForgetWaylandConnection();
// Called on SDL's quit: when the kept Wayland connection is broken the compositor went
// away, and the program ends at once with "kaplo: the display NAME went away; ending" and
// status 1, as it does when the X server goes.
void EndIfTheCompositorWentAway();
