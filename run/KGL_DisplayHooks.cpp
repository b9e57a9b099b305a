#include "run/KGL_DisplayHooks.h"

#include "platform/KGL_Display.h"
#include "platform/KGL_Shutdown.h"
#include "platform/KGL_Ticks.h"

LoopHooks DisplayLoopHooks(DisplayWindow& display)
{
    LoopHooks hooks;
    // A termination signal ends the loop as closing the window does.
    hooks.takeEvent = [&display](InputState& in) {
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
