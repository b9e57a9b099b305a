// The engine performs the event table: this belongs with the table, whose actions act on the
// engine, so the engine's own files never include the table.
#include "engine/KGL_EventTable.h"

#include "engine/KGL_DemoEngine.h"

// The production's score: once per engine step the timeline may fire one mark against the
// music position; then every raised event that has a row in the event table is lowered and
// performed, in the table's order.
void DemoEngine::ProcessEvents()
{
    if (!timeline.Poll(music.GetPosition()))
        return;  // the flags are looked at only on a step that fired a mark
    for (const EventInfo& event : EventTable()) {
        if (!timeline.IsRaised(event.number))
            continue;
        timeline.Clear(event.number);
        event.action(*this, event.number);
    }
}
