#pragma once
// The readable timeline: one mark per event, at a time given as bar.beat (or
// bar.beat.sixteenth) at the music's tempo, as seconds ("83.5s") or as
// minutes:seconds ("1:23.500"); events by number or by name ("white-flash", the names of the event table).
// Directives "tempo BPM", "meter BEATS", "rate HZ" and "channels N" set how
// times become byte positions of the decoded music; "downbeat TIME" (or "offset TIME": m:ss.mmm or
// seconds) puts bar 1 beat 1 at that music time, and "tempo BPM at BAR.BEAT[.SIXTEENTH]" changes
// the tempo from that beat on (in order, after the meter), so bar.beat times count from the
// downbeat through the tempo map. A text with only "tempo" counts from 0 at one tempo, as ever.
// "#" starts a comment.
//
// A mark written at a time fires on the step at that time: the engine fires a mark on the first
// step whose position is above the mark's, so the compiler stores a time above 0 one byte before
// its own position (MarkPosition) and the decompiler reads it back (WrittenPosition). A mark at 0
// fires on the first step after the start, as no step's position is below 0.
//
// "EVENT@peak" as a line's last event places by the peak: the line lands the event's rise
// (KGL_Envelopes' PeakOffset) earlier, so the effect is at full strength on the written time's step.
//
// The player fires one mark per engine step (40 ms), so the events of one line are
// placed a step apart, ending on the line's time: the last event written fires on
// the beat and the ones before it one step earlier each (never before 0 nor before
// the mark ahead of them). A line therefore lists its most visible event last.
#include "common/KGL_MusicFormat.h"
#include "common/KGL_TempoMap.h"
#include "engine/KGL_Events.h"

#include <string>
#include <vector>

// A "tempo BPM at BAR.BEAT" line: the tempo from that beat on.
struct TimelineTempoChange {
    BarBeat at;
    double beatsPerMinute = 120.0;
};

struct TimelineClock {
    double beatsPerMinute = 120.0;
    int beatsPerBar = 4;
    bool tempoKnown = false;  // a "tempo" line (or whoever made the clock) gave beatsPerMinute
    double downbeatSeconds = 0.0;               // the "downbeat" line; 0 without one
    std::vector<TimelineTempoChange> changes;   // the "tempo ... at" lines, in order
    // The tempo map bar.beat times are counted in.
    TempoMap Tempo() const;
    int sampleRate = kMusicRate;
    int channels = kMusicChannels;
    int BytesPerFrame() const { return MusicFrameBytes(channels); }
    // One second of decoded music.
    uint32_t BytesPerSecond() const { return static_cast<uint32_t>(MusicSecondBytes(sampleRate, channels)); }
    // 40 ms of decoded music: how far apart the marks of one line are placed.
    uint32_t BytesPerStep() const { return MusicStepBytes(sampleRate, channels); }
};

struct TimelineResult {
    std::vector<Mark> marks;
    std::vector<int> lines;  // the source line of each mark
    TimelineClock clock;
    std::string error;       // "line N: ..." when the text was refused
    bool Ok() const { return error.empty(); }
};

// The position a mark written at `written` (bytes of decoded music) is stored at, so that it fires
// on the step at that time; and back. Every part that turns a written time into a mark's position
// or shows a mark's time (the compiler and decompiler, the studio's edits and lists) uses these.
constexpr uint32_t MarkPosition(uint32_t written)
{
    return written > 0 ? written - 1 : 0;
}
constexpr uint32_t WrittenPosition(uint32_t mark)
{
    return mark > 0 && mark < UINT32_MAX ? mark + 1 : mark;
}

// Compiles the text; on the first fault the result carries the error and no marks. Limits are
// checked as the text is read: the mark beyond kMarkCapacity is refused at its own line.
TimelineResult CompileTimeline(const std::string& text);

// "mm:ss.mmm" of a byte position of the decoded music.
std::string FormatPosition(uint32_t position, const TimelineClock& clock);
// The written times of a line of `count` events at `time`: a step apart, the last at `time`,
// none before `floor` (the written time of the mark ahead of them, or 0).
std::vector<uint32_t> PlaceLine(uint32_t time, size_t count, uint32_t floor, const TimelineClock& clock);
// The timeline back as lines, "mm:ss.mmm  name name ...  # number number ..." (the number
// alone for events without a name; with a tempo, downbeat or tempo change the time is written
// as bar.beat[.sixteenth] where the mark lies exactly on one, so such texts come back byte for byte); marks that a line places are gathered back into that
// line. The clock's directives come first: "tempo BPM" and "meter N" when the tempo is known
// (so bar.beat times mean the same), "meter", "rate" and "channels" when they are not the defaults,
// then "downbeat TIME" when it is not 0 and the "tempo BPM at BAR.BEAT" changes. The
// text compiles back to the same marks and clock when times lie on whole milliseconds.
std::string DecompileTimeline(const std::vector<Mark>& marks, const TimelineClock& clock);
