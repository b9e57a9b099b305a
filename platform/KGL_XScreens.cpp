/*
 * Reads the X display's layout over a connection of its own and works out when a screen needs a
 * separate connection. ListXScreenPlaces gathers a rectangle per active output, or a single one
 * for the whole default X screen when it gets none. XScreenToConnect picks an X screen from those
 * rectangles, and DisplayOnXScreen spells the display name that reaches it. The order of the list
 * matters, since a screen is chosen by its index.
 */
#include "platform/KGL_XScreens.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cctype>
#include <memory>

namespace {
struct DisplayCloser {
    void operator()(::Display* display) const { XCloseDisplay(display); }
};

bool HasXRandR13(::Display* display)
{
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor))
        return false;
    // XRRGetScreenResourcesCurrent and XRRGetOutputPrimary, which OutputPlaces calls, came with
    // RandR 1.3.
    return major > 1 || (major == 1 && minor >= 3);
}

// An output SDL lists: one driving a CRTC and not known to be disconnected.
bool AddActiveOutput(::Display* display, XRRScreenResources* resources, RROutput output, int xScreen,
                     std::vector<XScreenPlace>& places)
{
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
    if (!info)
        return false;
    bool added = false;
    if (info->crtc != None && info->connection != RR_Disconnected) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
            places.push_back({xScreen, crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)});
            XRRFreeCrtcInfo(crtc);
            added = true;
        }
    }
    XRRFreeOutputInfo(info);
    return added;
}

std::vector<XScreenPlace> OutputPlaces(::Display* display)
{
    std::vector<XScreenPlace> places;
    const int defaultScreen = DefaultScreen(display);
    const RROutput primary = XRRGetOutputPrimary(display, RootWindow(display, defaultScreen));
    // The first pass takes only the default X screen's primary output, the second the remaining
    // ones in server order: outputs A, B with B primary are listed as B, A. Without a primary
    // output the first pass adds nothing.
    for (int pass = 0; pass < 2; ++pass) {
        const bool primaryPass = pass == 0;
        for (int screen = 0; screen < ScreenCount(display); ++screen) {
            if (primaryPass && screen != defaultScreen)
                continue;
            XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, RootWindow(display, screen));
            if (!resources)
                continue;
            for (int i = 0; i < resources->noutput; ++i) {
                const RROutput output = resources->outputs[i];
                const bool isPrimary = screen == defaultScreen && output == primary;
                if (primaryPass != isPrimary)
                    continue;
                AddActiveOutput(display, resources, output, screen, places);
            }
            XRRFreeScreenResources(resources);
        }
    }
    return places;
}

bool Holds(const XScreenPlace& place, int x, int y)
{
    // Right and bottom edges are excluded, so of two 1920-wide places side by side, x = 1920
    // belongs to the second alone.
    return x >= place.x && x < place.x + place.width && y >= place.y && y < place.y + place.height;
}
} // namespace

XScreenLayout ListXScreenPlaces(const char* display, bool useXRandR)
{
    XScreenLayout layout;
    std::unique_ptr<::Display, DisplayCloser> connection(XOpenDisplay(display));
    if (!connection)
        return layout;
    layout.defaultXScreen = DefaultScreen(connection.get());
    if (useXRandR && HasXRandR13(connection.get()))
        layout.screens = OutputPlaces(connection.get());
    if (layout.screens.empty()) {
        const int screen = layout.defaultXScreen;
        layout.screens.push_back(
            {screen, 0, 0, DisplayWidth(connection.get(), screen), DisplayHeight(connection.get(), screen)});
    }
    return layout;
}

int XScreenToConnect(const std::vector<XScreenPlace>& screens, int chosen)
{
    if (chosen < 0 || chosen >= static_cast<int>(screens.size()))
        return -1;
    const XScreenPlace& place = screens[static_cast<size_t>(chosen)];
    const int centreX = place.x + place.width / 2, centreY = place.y + place.height / 2;
    // Places on different X screens can overlap, as each X screen has its own coordinates. With
    // two X screens of 1920x1080 at 0,0, choosing 1 gives the centre 960,540, which place 0 holds
    // first, so X screen 1 is returned; choosing 0 returns -1.
    for (const XScreenPlace& first : screens)
        if (Holds(first, centreX, centreY))
            return first.xScreen == place.xScreen ? -1 : place.xScreen;
    return -1;
}

std::string DisplayOnXScreen(const std::string& display, int xScreen)
{
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return std::string();
    size_t end = colon + 1;
    // Stopping at the first non-digit drops an old screen number: ":0.1" with xScreen 2 gives
    // ":0.2".
    while (end < display.size() && std::isdigit(static_cast<unsigned char>(display[end])))
        ++end;
    if (end == colon + 1)
        return std::string();
    return display.substr(0, end) + "." + std::to_string(xScreen);
}
