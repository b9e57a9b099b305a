#pragma once
// The production's events: one row per event number that has an action, in the order the
// engine looks at their flags. The engine performs the rows, the timeline tools name marks
// with them and the tests read them; adding an event is adding a row.
#include <span>
#include <string_view>

class DemoEngine;

enum class EventKind { Scene, Flash, PictureFlash, Overlay, Camera, RenderStyle, Logo, Credit, Stun };

struct EventInfo {
    int number;        // the event number the marks carry, 0..kEventCount - 1 (engine/KGL_Events.h)
    const char* name;  // the name the timeline text uses ("white-flash")
    EventKind kind;
    void (*action)(DemoEngine&, int event);  // flips selectors or calls one operation; loads and draws nothing
};

// Every handled event, in the engine's handling order.
std::span<const EventInfo> EventTable();
// The row of an event number or name, or nullptr when no event has it.
const EventInfo* FindEvent(int number);
const EventInfo* FindEvent(std::string_view name);
// "scene", "flash", ...: the kind in words, for listings.
const char* EventKindName(EventKind kind);
