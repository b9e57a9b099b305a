/*
 * Lists the event table for readers, as padded text columns or as roff entries for a manual page.
 * Both forms take the timing sentence from EnvelopeText, so they cannot disagree.
 */
#include "authoring/KGL_EventListing.h"

#include "authoring/KGL_ManText.h"
#include "engine/KGL_Envelopes.h"
#include "engine/KGL_EventTable.h"

#include <algorithm>

namespace {
std::string EnvelopeText(const EventEnvelope& envelope)
{
    // A negative plane marks an event without a rise and fall.
    if (envelope.plane < 0)
        return "acts on the step it fires on";
    return "plane " + std::to_string(envelope.plane) + ": rises " + std::to_string(envelope.PeakOffset()) +
           " steps after the one it fires on to its peak, the plane idle again " +
           std::to_string(envelope.CycleSteps()) + " steps after it";
}

std::string Padded(std::string text, size_t width)
{
    // Taking the larger size keeps long text whole; a name of 16 characters or more simply runs
    // into the next column.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}
} // namespace

std::vector<std::string> EventListing()
{
    std::vector<std::string> lines;
    for (const EventInfo& row : EventTable())
        lines.push_back(Padded(row.name, 16) + Padded(std::to_string(row.number), 5) +
                        Padded(EventKindName(row.kind), 15) + EnvelopeText(EnvelopeOf(row.number)));
    return lines;
}

std::string EventListingRoff()
{
    std::string roff;
    for (const EventInfo& row : EventTable())
        roff += ".TP\n.BR " + RoffQuoted(row.name) + " \" (" + std::to_string(row.number) + ", " +
                EventKindName(row.kind) + ")\"\n" + RoffLine(EnvelopeText(EnvelopeOf(row.number)) + ".") + "\n";
    return roff;
}
