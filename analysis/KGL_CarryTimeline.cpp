#include "analysis/KGL_CarryTimeline.h"

#include "common/KGL_Number.h"
#include "engine/KGL_EventTable.h"

#include <cmath>

namespace {
// The bar, beat and sixteenth of a beat from the downbeat (a whole number of sixteenths, from 0).
BarBeat BarBeatOfBeat(double beat, int beatsPerBar)
{
    const auto sixteenths = static_cast<int64_t>(std::llround(beat * 4.0));
    const int64_t perBar = int64_t(beatsPerBar) * 4;
    return {sixteenths / perBar + 1, (sixteenths % perBar) / 4 + 1, sixteenths % 4 + 1};
}

std::string BarBeatText(const BarBeat& at)
{
    return std::to_string(at.bar) + "." + std::to_string(at.beat) +
           (at.sixteenth != 1 ? "." + std::to_string(at.sixteenth) : "");
}

// The event words of marks first..last, by name where the event table names them.
std::string EventWords(const std::vector<Mark>& marks, size_t first, size_t last)
{
    std::string words;
    for (size_t i = first; i <= last; ++i) {
        const EventInfo* row = FindEvent(marks[i].event);
        words += (words.empty() ? "" : " ") + (row ? std::string(row->name) : std::to_string(marks[i].event));
    }
    return words;
}

// The music time of a mark's position: the compiler writes a time T as T x B - 1 (T > 0).
double MarkSeconds(uint32_t position, const TimelineClock& clock)
{
    return position == 0 ? 0.0 : (static_cast<double>(position) + 1.0) / clock.BytesPerSecond();
}

std::string DirectiveLines(const TimelineClock& clock)
{
    std::string lines = "tempo " + FormatDecimal(clock.beatsPerMinute) + "\nmeter " + std::to_string(clock.beatsPerBar) +
                        "\n";
    if (clock.downbeatSeconds != 0.0)
        lines += "downbeat " + FormatDecimal(std::round(clock.downbeatSeconds * 1000.0) / 1000.0) + "s\n";
    for (const TimelineTempoChange& change : clock.changes)
        lines += "tempo " + FormatDecimal(change.beatsPerMinute) + " at " + BarBeatText(change.at) + "\n";
    return lines;
}
} // namespace

TimelineClock ClockOfTempo(double beatsPerMinute, int beatsPerBar, double downbeatSeconds,
                           const std::vector<TimelineTempoChange>& changes)
{
    TimelineClock clock;
    clock.beatsPerMinute = beatsPerMinute;
    clock.beatsPerBar = beatsPerBar;
    clock.tempoKnown = true;
    clock.downbeatSeconds = downbeatSeconds;
    clock.changes = changes;
    return clock;
}

CarriedTimeline CarryTimeline(const TimelineResult& source, const TimelineClock& target, double songSeconds,
                              const std::string& header)
{
    CarriedTimeline carried;
    carried.text = header + DirectiveLines(target) + "\n";
    const TempoMap from = source.clock.Tempo();
    const TempoMap to = target.Tempo();
    const std::vector<Mark>& marks = source.marks;
    for (size_t first = 0; first < marks.size();) {
        // The marks of one source line fire together; the last one stands on the line's time.
        size_t last = first;
        while (last + 1 < marks.size() && source.lines[last + 1] == source.lines[first])
            ++last;
        const double beat = std::round(from.BeatAt(MarkSeconds(marks[last].time, source.clock)) * 4.0) / 4.0;
        const std::string events = EventWords(marks, first, last);
        std::string line;
        if (beat < 0.0) {
            line = "0s  " + events;
            carried.early.push_back(line);
        } else {
            const BarBeat at = BarBeatOfBeat(beat, target.beatsPerBar);
            line = BarBeatText(at) + "  " + events;
            const double seconds = to.SecondsOfBeat(beat);
            if (songSeconds > 0.0 && seconds >= songSeconds)
                carried.late.push_back({line, seconds});
        }
        carried.text += line + "\n";
        first = last + 1;
    }
    return carried;
}
