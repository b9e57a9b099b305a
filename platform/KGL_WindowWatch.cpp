#include "platform/KGL_WindowWatch.h"

#include "platform/KGL_Wayland.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {
XID watchedWindow = 0;
bool watchedWindowLost = false;
XErrorHandler previousErrorHandler = nullptr;
int glxOpcode = -1;  // the GLX extension's major request code on the watched window's display

// Making the context current on a window the X server has just destroyed fails in GLX itself
// (GLXBadContext or BadDrawable on the context, not on the window): the same loss, seen first by GL.
constexpr unsigned char kGlxMakeCurrent = 5;
constexpr unsigned char kGlxMakeContextCurrent = 26;
bool IsMakeCurrentError(const XErrorEvent* error)
{
    return glxOpcode >= 0 && error->request_code == glxOpcode &&
           (error->minor_code == kGlxMakeCurrent || error->minor_code == kGlxMakeContextCurrent);
}

int NoteLostWindow(::Display* connection, XErrorEvent* error)
{
    if (watchedWindow != 0 && (error->resourceid == watchedWindow || IsMakeCurrentError(error))) {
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
    ::Display* connection = X11Connection(window, id);
    if (!connection)
        return;
    int event = 0, firstError = 0;
    glxOpcode = XQueryExtension(connection, "GLX", &glxOpcode, &event, &firstError) ? glxOpcode : -1;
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
    // Waits until the server has handled everything sent, so errors about the window arrive before
    // the previous handler returns.
    XSync(connection, False);
    XSetErrorHandler(previousErrorHandler);
    previousErrorHandler = nullptr;
    watchedWindow = 0;
}

bool WatchedWindowLost()
{
    return watchedWindowLost;
}
