/*
 * Looks at the Wayland compositor at two moments around SDL's own use of it. Before the video
 * starts, a short-lived connection lists the compositor's globals to learn whether an SDL that
 * needs an input seat will find one. Later the window's connection, borrowed from SDL and not
 * closed here, is kept in a file-wide pointer whose error state is checked on a quit. That pointer
 * has to be cleared before SDL closes the connection.
 */
#include "platform/KGL_Wayland.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
wl_display* watchedConnection = nullptr;

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

struct Globals {
    bool seat = false;
};

void NoteGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0)
        static_cast<Globals*>(data)->seat = true;
}

void ForgetGlobal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kGlobalsListener = {NoteGlobal, ForgetGlobal};

// SDL 2.30 starts without a seat; the versions before it crash.
bool SdlNeedsASeat()
{
    SDL_version linked;
    SDL_GetVersion(&linked);
    return SDL_VERSIONNUM(linked.major, linked.minor, linked.patch) < SDL_VERSIONNUM(2, 30, 0);
}
} // namespace

bool WaylandWillBeUsed()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver)
        return std::strcmp(driver, "wayland") == 0;
    return IsSet("WAYLAND_DISPLAY") && !IsSet("DISPLAY");
}

std::string WaylandDisplayName()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name && *name ? name : "wayland-0";
}

std::string WaylandStartProblem()
{
    if (!SdlNeedsASeat())
        return std::string();
    wl_display* connection = wl_display_connect(nullptr);
    if (!connection)
        return std::string();  // SDL's start-up says it in its own words
    // The listener writes into this local through a raw pointer, so the registry and the
    // connection are both gone before the function returns.
    Globals globals;
    wl_registry* registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &kGlobalsListener, &globals);
    // The roundtrip returns once the compositor has handled the registry request, so the globals
    // it offers have passed through NoteGlobal and `seat` can be read.
    const bool answered = wl_display_roundtrip(connection) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    if (!answered || globals.seat)
        return std::string();
    SDL_version linked;
    SDL_GetVersion(&linked);
    char line[256];
    std::snprintf(line, sizeof line,
                  "the Wayland compositor %s offers no input seat, and SDL %d.%d.%d cannot start without one "
                  "(SDL 2.30 can); use its X server (DISPLAY) instead",
                  WaylandDisplayName().c_str(), linked.major, linked.minor, linked.patch);
    return line;
}

void WatchWaylandConnection(SDL_Window* window)
{
    SDL_SysWMinfo info;
    // SDL checks this version to know the structure's layout, so it is filled in before the call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_WAYLAND)
        watchedConnection = info.info.wl.display;
}

void ForgetWaylandConnection()
{
    watchedConnection = nullptr;
}

void EndIfTheCompositorWentAway()
{
    if (!watchedConnection || wl_display_get_error(watchedConnection) == 0)
        return;
    std::fflush(stdout);  // the trace lines printed so far
    std::fprintf(stderr, "kaplo: the display %s went away; ending\n", WaylandDisplayName().c_str());
    std::fflush(stderr);
    // _exit runs no exit handlers and flushes no stdio buffers, hence the flushes above.
    _exit(1);
}
