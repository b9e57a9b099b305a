#pragma once
// The X screens behind the screens SDL 2 lists on an X display. An X display may have several X
// screens (":0.0", ":0.1"), each with its own root window, and every one of them begins at 0,0;
// SDL 2 lists the outputs of them all but makes a window on the X screen of the first screen
// whose bounds hold the window's centre, so a window meant for another X screen lands on the
// first. A window for such a screen is made through a connection to its own X screen alone.
#include <string>
#include <vector>

struct XScreenPlace {
    int xScreen = 0;  // the X screen (":N.S") the screen lies on
    int x = 0, y = 0, width = 0, height = 0;  // its bounds on that X screen's root window
};

struct XScreenLayout {
    int defaultXScreen = 0;  // the X screen the display's name picks (":N.S"; 0 without ".S")
    std::vector<XScreenPlace> screens;
};

// The screens of the X display named (DISPLAY when null) in the order SDL 2.26 lists them: the
// primary output of the default X screen first, then every X screen's active outputs in turn;
// with XRandR left out (`useXRandR` false, or a server without XRandR 1.3 or without active
// outputs) only the default X screen, whole. No screens when the display cannot be opened.
XScreenLayout ListXScreenPlaces(const char* display, bool useXRandR);

// The X screen a window centred on (or covering) screen `chosen` has to be made on through a
// connection of its own: -1 when SDL's own placing already finds that X screen (the first screen
// holding the window's centre lies on it), or when `chosen` is not in the list.
int XScreenToConnect(const std::vector<XScreenPlace>& screens, int chosen);

// The name of X screen `xScreen` of the display named: ":1" or ":1.0" gives ":1.S",
// "host:1.0" "host:1.S". Empty when the name has no display number.
std::string DisplayOnXScreen(const std::string& display, int xScreen);
