#include "platform/KGL_WindowWatch.h"

#include "platform/KGL_Wayland.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {
XID watchedWindow = 0;
bool watchedWindowLost = false;
XErrorHandler previousErrorHandler = nullptr;

int NoteLostWindow(::Display* connection, XErrorEvent* error)
{
    if (watchedWindow != 0 && error->resourceid == watchedWindow) {
        watchedWindowLost = true;
        return 0;
    }
    return previousErrorHandler ? previousErrorHandler(connection, error) : 0;
}

::Display* X11Connection(SDL_Window* window, XID& id)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    id = info.info.x11.window;
    return info.info.x11.display;
}

} // namespace

void WatchForLoss(SDL_Window* window)
{
    WatchWaylandConnection(window);
    XID id = 0;
    if (!X11Connection(window, id))
        return;
    watchedWindow = id;
    watchedWindowLost = false;
    previousErrorHandler = XSetErrorHandler(NoteLostWindow);
}

void DestroyWatchedWindow(SDL_Window* window)
{
    XID id = 0;
    ::Display* connection = X11Connection(window, id);
    SDL_DestroyWindow(window);
    if (!connection || id != watchedWindow)
        return;
    XSync(connection, False);
    XSetErrorHandler(previousErrorHandler);
    previousErrorHandler = nullptr;
    watchedWindow = 0;
}

bool WatchedWindowLost()
{
    return watchedWindowLost;
}
