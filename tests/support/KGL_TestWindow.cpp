/*
 * Turns the id text into a number and sends that X window a close request over a connection opened
 * just for the call.
 */
#include "tests/support/KGL_TestWindow.h"

#include <X11/Xlib.h>

#include <cstdlib>

bool AskWindowToClose(const std::string& window)
{
    char* end = nullptr;
    const unsigned long id = std::strtoul(window.c_str(), &end, 0);
    // Parsing stops at the first bad character, so "12ab" is refused.
    if (window.empty() || *end != '\0' || id == 0)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, id, False, NoEventMask, &event);
    // Waits until the server has processed the request before the connection closes.
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}
