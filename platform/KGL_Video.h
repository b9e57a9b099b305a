#pragma once
// The interactive back end's video system: SDL2 with a real display driver.
#include <string>
#include <vector>

// Starts SDL's video; false (with one line on stderr saying why) when there is
// no usable display, including SDL's silent fall-back to its offscreen or dummy driver.
// Once started, the display server going away ends the program (EndWhenTheDisplayGoesAway).
bool StartVideo();
void StopVideo();

struct ScreenFacts {
    std::string name;  // SDL's name of it (an output's or monitor's name)
    int width = 0, height = 0;
};
// The display's screens (SDL's video displays) as SDL listed them when the video started; kaplo's
// screen numbers (--display, the setup dialog) count them from 0, and they keep meaning the same
// screens while a window for one of them is made through a connection of its own
// (ConnectForScreen). Needs StartVideo().
std::vector<ScreenFacts> ListScreens();
// How many screens ListScreens has.
int ScreenCount();
// The screen a run takes when none is asked for: the first on the X screen DISPLAY names
// (":0.1" the second X screen's), else 0.
int DisplaysOwnScreen();
// How many times denser than 96 dpi a screen is, in quarter steps and never below 1: what a
// dialog drawn for 96 dpi is scaled by (2 on a 192-dpi panel). 1 when SDL cannot say.
float ScreenDensity(int screen);
// Readies SDL to make a window on `screen` (from 0, as ListScreens counts) and returns SDL's
// index of that screen now. On an X display with several X screens (":0.0", ":0.1") a screen SDL
// would not place a window on is reached by connecting to its own X screen alone (DISPLAY then
// names it, and SDL sees that X screen as its one screen); the next call for another screen
// connects back. -1, with one line on stderr, when that connection cannot be made.
int ConnectForScreen(int screen);
// The rule ScreenDensity applies to the screen's diagonal dpi.
float DensityOfDpi(float dpi);
// From now on every ShowMessage also opens a modal information box. Input given while
// a box is up is dropped when it closes; a termination signal meanwhile ends the program at once, with
// the status of a run that signal ends (see KGL_Shutdown.h).
void UseMessageBoxes();
// One modal error box, when the environment names a display (the caller prints the line).
void ShowErrorBox(const char* caption, const char* text);
// Asks SDL for a compatibility-profile GL context with a double buffer and a depth buffer.
void RequestCompatibilityContext(int depthBits);
// Call once a GL context exists. In sanitizer builds it keeps the GL driver loaded until the
// process ends, so leak reports can name it; elsewhere it does nothing.
void KeepGLDriverMapped();
