#include "engine/KGL_DemoEngine.h"

// Polls the timeline with the music position and performs the raised events.
// Empty until the timeline and the event actions exist.
void DemoEngine::ProcessEvents()
{
}
