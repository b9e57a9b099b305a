#pragma once
// The readable timeline: one mark per event, at a time given as bar.beat (or
// bar.beat.sixteenth) at the music's tempo, as seconds ("83.5s") or as
// minutes:seconds ("1:23.500"); events by number or by name ("white-flash").
// Directives "tempo BPM", "meter BEATS", "rate HZ" and "channels N" set how
// times become byte positions of the decoded music; "#" starts a comment.
#include "engine/KGL_Events.h"

#include <string>
#include <vector>

struct TimelineClock {
    double beatsPerMinute = 120.0;
    int beatsPerBar = 4;
    int sampleRate = 44100;
    int channels = 2;
    int BytesPerFrame() const { return channels * 2; }
};

struct TimelineResult {
    std::vector<Mark> marks;
    std::vector<int> lines;  // the source line of each mark
    TimelineClock clock;
    std::string error;       // "line N: ..." when the text was refused
    bool Ok() const { return error.empty(); }
};

// Compiles the text; on the first fault the result carries the error and no marks.
TimelineResult CompileTimeline(const std::string& text);

// The name of an event number that has an action, or "" for the others.
const char* EventName(int event);
// The event number of a name, or -1.
int EventByName(const std::string& name);

// "mm:ss.mmm" of a byte position of the decoded music.
std::string FormatPosition(uint32_t position, const TimelineClock& clock);
// One line per mark, "mm:ss.mmm  name  # number" (the number alone for events without a
// name): text that compiles back to the same marks when times lie on whole milliseconds.
std::string DecompileTimeline(const std::vector<Mark>& marks, const TimelineClock& clock);
