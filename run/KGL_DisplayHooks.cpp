/*
 * Ties the display window to the main loop: the screen choice is settled against the screens there
 * are, then the loop's event, clock, present and wait hooks are bound. The hooks keep a reference
 * to the window, so it must outlive them.
 */
#include "run/KGL_DisplayHooks.h"

#include "platform/KGL_Display.h"
#include "platform/KGL_Shutdown.h"
#include "platform/KGL_Ticks.h"
#include "platform/KGL_Video.h"
#include "run/KGL_DisplayOptions.h"

#include <cstdio>
#include <string>

bool SettleScreen(DisplayOptions& options)
{
    std::string error;
    options.screen = ChooseScreen(options.screen, options.screenAsked, ScreenCount(), error, DisplaysOwnScreen());
    if (error.empty())
        return true;
    std::fprintf(stderr, "kaplo: %s\n", error.c_str());
    return false;
}

LoopHooks DisplayLoopHooks(DisplayWindow& display)
{
    LoopHooks hooks;
    // A termination signal ends the loop as closing the window does.
    hooks.takeEvent = [&display](InputState& in) {
        // Tested ahead of the window's own events, so a full queue cannot put off the end.
        if (TerminationRequested()) {
            in.closeRequested = 1;
            return true;
        }
        return display.TakeEvent(in);
    };
    hooks.clock = TickMilliseconds;
    hooks.present = [&display] { display.Present(); };
    hooks.wait = [&display](uint32_t ms) { display.WaitForEvent(ms); };
    return hooks;
}
