#pragma once
// A production's choreography carried onto another song: every line of its timeline (the events
// a line fires together) is read as a bar.beat of its own song's tempo map and written at the
// same bar.beat of the new song's, so a cut on the first beat of bar 13 stays on the first beat of
// bar 13. The text it writes starts with the new song's tempo, meter, downbeat and tempo changes
// and gives every line's time as bar.beat[.sixteenth] (the nearest sixteenth of the source's).
#include "engine/KGL_Timeline.h"

#include <string>
#include <vector>

// A line of the carried text that falls at or after the new song's end, where it never fires.
struct LateLine {
    std::string text;      // the line as written
    double seconds = 0.0;  // where it falls in the new song
};

struct CarriedTimeline {
    std::string text;
    std::vector<LateLine> late;
    std::vector<std::string> early;  // lines before the source's bar 1, put on the new song's start
};

// The choreography of `source` (compiled, with its clock and lines) on the tempo map `target`
// of a song `songSeconds` long (0: not known, nothing is late); `header` is put first, as comments.
CarriedTimeline CarryTimeline(const TimelineResult& source, const TimelineClock& target, double songSeconds,
                              const std::string& header);
// The clock of a tempo map: tempo, meter, downbeat and changes as a timeline's directives give them.
TimelineClock ClockOfTempo(double beatsPerMinute, int beatsPerBar, double downbeatSeconds,
                           const std::vector<TimelineTempoChange>& changes = {});
