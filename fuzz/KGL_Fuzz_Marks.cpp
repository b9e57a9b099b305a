// Fuzz target: the marks file reader (the parse over bytes, and the timeline's own
// load from a file), then a poll at every mark so each stored event fires.
#include "fuzz/KGL_FuzzTarget.h"

#include "engine/KGL_Events.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);
    const MarksFileContents contents = ParseMarks(bytes);
    if (contents.marks.size() > size_t(kMarkCapacity))
        std::abort();

    static MemoryFile file;
    file.Fill(bytes);
    Events events;
    events.Load(file.Path());
    if (events.MarkCount() != int(contents.marks.size()))
        std::abort();
    for (int i = 0; i < events.MarkCount(); ++i) {
        const uint32_t time = events.MarkTime(i);
        const int32_t event = events.MarkEvent(i);
        const bool due = events.NextMark() == i && time < UINT32_MAX;
        events.Poll(due ? time + 1 : time);
        if (due && (events.NextMark() != i + 1 || !events.IsRaised(event)))
            std::abort();  // the next mark must fire once the position passes its time
        events.Clear(event);
    }
    return 0;
}
