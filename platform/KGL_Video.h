#pragma once
// The interactive back end's video system: SDL2 with a real display driver.

// Starts SDL's video; false (with one line on stderr saying why) when there is
// no usable display, including SDL's silent fall-back to its offscreen or dummy driver.
// Once started, the display server going away ends the program (EndWhenTheDisplayGoesAway).
bool StartVideo();
void StopVideo();
// How many screens the display has (SDL's video displays); needs StartVideo().
int ScreenCount();
// How many times denser than 96 dpi a screen is, in quarter steps and never below 1: what a
// dialog drawn for 96 dpi is scaled by (2 on a 192-dpi panel). 1 when SDL cannot say.
float ScreenDensity(int screen);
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
