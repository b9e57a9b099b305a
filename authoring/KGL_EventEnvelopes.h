#pragma once
// The envelope of each event of the event table, as the studio draws and places it: a flash's
// plane, the steps to its peak and the length of its cycle; every other event acts on its own step.
#include "authoring/KGL_MarkTiming.h"

// The envelope of an event number (an act on its own step for a number without a flash).
EventEnvelope EnvelopeOfEvent(int event);
