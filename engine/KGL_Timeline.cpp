#include "engine/KGL_Timeline.h"

#include "common/KGL_Number.h"
#include "engine/KGL_Envelopes.h"
#include "engine/KGL_EventTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

constexpr std::string_view kPeakSuffix = "@peak";

std::string LineError(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

constexpr double kLastPosition = 4294967295.0;  // the music position is 32 bits

// The byte position of a time: the nearest sample frame.
double BytesAt(double seconds, const TimelineClock& clock)
{
    // Rounds in frames before multiplying, so a position never falls inside a frame. At 44100 Hz
    // with 4-byte frames, 0.00002 s is 0.882 frames, which becomes frame 1 and byte 4.
    return std::round(seconds * clock.sampleRate) * clock.BytesPerFrame();
}

bool ParseInt(const std::string& s, long& out)
{
    int64_t value = 0;
    if (!ParseWhole(s, 999999999, value))
        return false;
    out = static_cast<long>(value);
    return true;
}

bool ParseNumber(const std::string& s, double& out)
{
    return ParseDecimal(s, out);
}

// The bar, beat and sixteenth of a "bar.beat[.sixteenth]" word within the meter, or an error text.
std::string ReadBarBeat(const std::string& word, int beatsPerBar, BarBeat& at)
{
    std::vector<std::string> parts;
    std::stringstream in(word);
    for (std::string part; std::getline(in, part, '.');)
        parts.push_back(part);
    // getline gives no last part for a text that ends in the separator, so "3.2." would pass as
    // "3.2". The added empty part keeps the stray dot visible to the checks below.
    if (!word.empty() && word.back() == '.')
        parts.push_back("");
    if (parts.size() < 2 || parts.size() > 3)
        return "bad time '" + word + "' (bar.beat, bar.beat.sixteenth, seconds with 's' or m:ss.mmm)";
    // The sixteenth starts at 1, so a two-part word means the start of the beat: "5.3" is bar 5,
    // beat 3, sixteenth 1.
    long bar = 0, beat = 0, sixteenth = 1;
    if (!ParseInt(parts[0], bar) || !ParseInt(parts[1], beat) || (parts.size() == 3 && !ParseInt(parts[2], sixteenth)))
        return "bad time '" + word + "'";
    if (bar < 1 || beat < 1 || beat > beatsPerBar || sixteenth < 1 || sixteenth > 4)
        return "time '" + word + "' out of range (bars from 1, beats 1.." + std::to_string(beatsPerBar) +
               ", sixteenths 1..4)";
    at = {bar, beat, sixteenth};
    return "";
}

// Seconds of a time word, or an error text.
std::string TimeToSeconds(const std::string& word, const TempoMap& tempo, double& seconds)
{
    // The word must not be empty, as back() is undefined then; CompileTimeline passes words split
    // at white space, which have at least one character.
    if (word.back() == 's') {
        if (!ParseNumber(word.substr(0, word.size() - 1), seconds))
            return "bad time in seconds '" + word + "'";
        return "";
    }
    const size_t colon = word.find(':');
    if (colon != std::string::npos) {
        long minutes = 0;
        double rest = 0.0;
        // Seconds of 60 or more are refused rather than carried over: "1:75" is an error, not
        // 2:15, while "1:23.500" gives 60 + 23.5 = 83.5.
        if (!ParseInt(word.substr(0, colon), minutes) || !ParseNumber(word.substr(colon + 1), rest) || rest >= 60.0)
            return "bad time '" + word + "' (minutes:seconds)";
        seconds = static_cast<double>(minutes) * 60.0 + rest;
        return "";
    }
    BarBeat at;
    const std::string error = ReadBarBeat(word, tempo.BeatsPerBar(), at);
    if (!error.empty())
        return error;
    seconds = tempo.SecondsOf(at);
    return "";
}

// The seconds of a "downbeat" time: m:ss.mmm, seconds with 's' or plain seconds.
bool ReadDownbeat(const std::string& word, double& seconds)
{
    // A plain number means seconds here, unlike at the head of a mark line: "12.3" is 12.3 seconds
    // as a downbeat but bar 12 beat 3 as a mark's time.
    if (word.find(':') != std::string::npos)
        return ParseMinutesSeconds(word, seconds);
    const std::string number = !word.empty() && word.back() == 's' ? word.substr(0, word.size() - 1) : word;
    return ParseNumber(number, seconds) && seconds <= 1e6;
}

// "tempo BPM at BAR.BEAT": a change after the ones before it, within the meter.
std::string ApplyTempoChange(const std::vector<std::string>& words, TimelineClock& clock)
{
    double value = 0.0;
    if (!ParseNumber(words[1], value) || value <= 0.0 || value > 1e6)
        return "'tempo' needs one positive number";
    TimelineTempoChange change;
    change.beatsPerMinute = value;
    // The beat is checked against the meter as it stands now, which is why ApplyDirective refuses
    // a "meter" line once a change is stored.
    std::string error = ReadBarBeat(words[3], clock.beatsPerBar, change.at);
    if (!error.empty())
        return error;
    // The change is tried on a map built from the clock, with the earlier changes in it, and is
    // stored only when ChangeAt accepts it. A refused change therefore never enters the clock's
    // list.
    TempoMap map = clock.Tempo();
    if (!map.ChangeAt(map.BeatOf(change.at), value))
        return "tempo change at '" + words[3] + "' must come after bar 1 beat 1 and the change before it";
    clock.changes.push_back(change);
    return "";
}

// Tries the word as a number first and as a name second; event is set only on success, when the
// returned text is empty.
std::string ParseEvent(const std::string& word, int& event)
{
    long number = 0;
    if (ParseInt(word, number)) {
        if (!IsEventNumber(number))
            return "event " + word + " outside " + EventRangeText();
        event = static_cast<int>(number);
        return "";
    }
    // A word such as "-3" is meant as a number, so it gets the range message instead of being
    // called an unknown name.
    if (word[0] == '-' && word.size() > 1 && std::isdigit(static_cast<unsigned char>(word[1])))
        return "event " + word + " outside " + EventRangeText();
    const EventInfo* named = FindEvent(std::string_view(word));
    if (!named)
        return "unknown event name '" + word + "'";
    event = named->number;
    return "";
}

// Leaves handled false, and the clock untouched, when the first word is no directive, so that
// CompileTimeline reads the line as a mark line. A faulty directive still counts as handled and
// returns its error text.
std::string ApplyDirective(const std::vector<std::string>& words, TimelineClock& clock, bool& handled)
{
    handled = true;
    const std::string& key = words[0];
    if (key == "downbeat" || key == "offset") {
        double seconds = 0.0;
        if (words.size() != 2 || !ReadDownbeat(words[1], seconds))
            return "'" + key + "' needs one time (m:ss.mmm or seconds)";
        clock.downbeatSeconds = seconds;
        return "";
    }
    // The four-word form is taken out first, because the general branch below accepts exactly one
    // value. "tempo 140 at" has three words and so ends in that branch's error.
    if (key == "tempo" && words.size() == 4 && words[2] == "at")
        return ApplyTempoChange(words, clock);
    if (key != "tempo" && key != "meter" && key != "rate" && key != "channels") {
        handled = false;
        return "";
    }
    // The stored changes were checked and counted in bars of the present meter; another meter
    // would move them to other beats.
    if (key == "meter" && !clock.changes.empty())
        return "'meter' must come before the tempo changes";
    double value = 0.0;
    if (words.size() != 2 || !ParseNumber(words[1], value) || value <= 0.0 || value > 1e6)
        return "'" + key + "' needs one positive number";
    if (key == "tempo") {
        clock.beatsPerMinute = value;
        clock.tempoKnown = true;
    }
    else if (key == "meter")
        clock.beatsPerBar = static_cast<int>(value);
    else if (key == "rate")
        clock.sampleRate = static_cast<int>(value);
    else
        clock.channels = static_cast<int>(value);
    // The casts above drop fractions, so a positive value can arrive as 0: "meter 0.5" passes the
    // first check and is refused here, while "meter 3.7" becomes 3.
    if (clock.beatsPerBar < 1 || clock.sampleRate < 1 || clock.channels < 1 || clock.channels > 8)
        return "'" + key + "' out of range";
    return "";
}

} // namespace

// Replays the changes in their stored order, as BeatOf needs the earlier ones in the map.
// ApplyTempoChange has already tried each change it stores in the same way, so ChangeAt's answer
// is not looked at.
TempoMap TimelineClock::Tempo() const
{
    TempoMap map(beatsPerMinute, beatsPerBar, downbeatSeconds);
    for (const TimelineTempoChange& change : changes)
        map.ChangeAt(map.BeatOf(change.at), change.beatsPerMinute);
    return map;
}

TimelineResult CompileTimeline(const std::string& text)
{
    TimelineResult result;
    std::stringstream in(text);
    uint32_t previous = 0;
    int lineNumber = 0;
    // Kept beside the clock and rebuilt only after a directive, so mark lines do not replay the
    // tempo changes each time.
    TempoMap tempo = result.clock.Tempo();
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        // Without a '#', find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::vector<std::string> words;
        std::stringstream ws(line);
        for (std::string w; ws >> w;)
            words.push_back(w);
        if (words.empty())
            continue;
        bool directive = false;
        std::string error = ApplyDirective(words, result.clock, directive);
        // Marks already compiled took their positions from the clock as it was, so changing it now
        // would leave one result with two clocks. A fault in the directive itself is reported
        // first.
        if (directive && error.empty() && !result.marks.empty())
            error = "'" + words[0] + "' must come before the first mark";
        if (!error.empty()) {
            return {{}, {}, result.clock, LineError(lineNumber, error)};
        }
        if (directive) {
            tempo = result.clock.Tempo();
            continue;
        }
        if (words.size() < 2)
            return {{}, {}, result.clock, LineError(lineNumber, "a time needs at least one event")};
        double seconds = 0.0;
        error = TimeToSeconds(words[0], tempo, seconds);
        if (!error.empty())
            return {{}, {}, result.clock, LineError(lineNumber, error)};
        const double bytes = BytesAt(seconds, result.clock);
        // Tested while still a double, since converting a value beyond the 32-bit range to
        // uint32_t is undefined.
        if (bytes > kLastPosition)
            return {{}, {}, result.clock, LineError(lineNumber, "time '" + words[0] + "' beyond the 32-bit music position")};
        const uint32_t position = static_cast<uint32_t>(bytes);
        // Compares the times as written, before any peak shift. Equal times pass, so two lines may
        // share one time.
        if (position < previous)
            return {{}, {}, result.clock, LineError(lineNumber, "time '" + words[0] + "' is earlier than the line before")};
        previous = position;
        std::vector<int> events;
        int64_t peakShift = 0;  // bytes the line moves earlier so that its last event peaks on its time
        for (size_t i = 1; i < words.size(); ++i) {
            int event = 0;
            std::string word = words[i];
            // The word must be longer than the suffix, so a bare "@peak" stays whole and
            // ParseEvent never gets an empty word.
            const bool byPeak = word.size() > kPeakSuffix.size() && word.ends_with(kPeakSuffix);
            if (byPeak)
                word.resize(word.size() - kPeakSuffix.size());
            error = ParseEvent(word, event);
            // Only the last event lands on the line's time, so only its peak can be lined up with
            // that time.
            if (error.empty() && byPeak && i + 1 != words.size())
                error = "'" + words[i] + "': @peak goes on the line's last event";
            if (error.empty() && byPeak)
                peakShift = static_cast<int64_t>(EnvelopeOf(event).PeakOffset()) * result.clock.BytesPerStep();
            // The events of this line are not in marks yet, so both counts are added to find the
            // number this event would get.
            if (error.empty() && result.marks.size() + events.size() >= static_cast<size_t>(kMarkCapacity))
                error = "mark " + std::to_string(kMarkCapacity + 1) + " ('" + words[i] + "'): the marks file holds " +
                        std::to_string(kMarkCapacity);
            if (!error.empty())
                return {{}, {}, result.clock, LineError(lineNumber, error)};
            events.push_back(event);
        }
        // Placing works on written times, so the last mark, stored a byte early, is converted back
        // before it serves as the lower limit.
        const uint32_t floor = result.marks.empty() ? 0 : WrittenPosition(result.marks.back().time);
        // Subtracted in signed 64 bits and held at 0, because a peak shift can be larger than the
        // position near the start of the music.
        const uint32_t landing = static_cast<uint32_t>(std::max<int64_t>(0, int64_t(position) - peakShift));
        const std::vector<uint32_t> times = PlaceLine(landing, events.size(), floor, result.clock);
        for (size_t i = 0; i < events.size(); ++i) {
            // marks and lines grow together, so lines[i] stays the source line of marks[i];
            // CheckTimeline relies on that.
            result.marks.push_back({MarkPosition(times[i]), events[i]});
            result.lines.push_back(lineNumber);
        }
    }
    return result;
}

std::string FormatPosition(uint32_t position, const TimelineClock& clock)
{
    // Works in 64 bits because position times 1000 does not fit in 32. Adding half a second's
    // bytes rounds to the nearest millisecond: at 176400 bytes a second, position 300 is 1.7 ms
    // and gives 2.
    const uint64_t bytesPerSecond = clock.BytesPerSecond();
    uint64_t millis = (static_cast<uint64_t>(position) * 1000 + bytesPerSecond / 2) / bytesPerSecond;
    // Rounded up, a time at the top of the 32-bit range could read back beyond it; it is written
    // rounded down instead (read back as the text reads it: minutes, then seconds.milliseconds).
    const double written = static_cast<double>(millis / 60000) * 60.0 + static_cast<double>(millis % 60000) / 1000.0;
    if (millis > 0 && BytesAt(written, clock) > kLastPosition)
        --millis;
    return FormatMilliseconds(millis, MinuteDigits::Two);
}

// Counts back from the last event: three events at step 10 go to steps 8, 9 and 10, and with a
// floor at step 9 to 9, 9 and 10. A floor beyond the line's time moves the last event too.
std::vector<uint32_t> PlaceLine(uint32_t time, size_t count, uint32_t floor, const TimelineClock& clock)
{
    std::vector<uint32_t> times(count);
    const int64_t step = clock.BytesPerStep();
    for (size_t i = 0; i < count; ++i) {
        const int64_t placed = static_cast<int64_t>(time) - static_cast<int64_t>(count - 1 - i) * step;
        times[i] = static_cast<uint32_t>(std::max<int64_t>(placed, floor));
    }
    return times;
}

namespace {

// True when marks[first..last] (written times) are exactly what one line at the last one's time places.
bool FormsOneLine(const std::vector<Mark>& marks, size_t first, size_t last, const TimelineClock& clock)
{
    // The mark ahead of the group limits it just as it does in CompileTimeline; the times here are
    // already written times.
    const uint32_t floor = first > 0 ? marks[first - 1].time : 0;
    const std::vector<uint32_t> times = PlaceLine(marks[last].time, last - first + 1, floor, clock);
    for (size_t i = first; i <= last; ++i)
        if (marks[i].time != times[i - first])
            return false;
    return true;
}

// The downbeat as m:ss.mmm when that reads back as exactly it, else as seconds.
std::string DownbeatWord(double seconds)
{
    const std::string minutes = FormatMusicTime(seconds);
    double back = 0.0;
    // An exact comparison, so a downbeat finer than a millisecond, such as 1.2345, falls through
    // to the form in seconds.
    if (ParseMinutesSeconds(minutes, back) && back == seconds)
        return minutes;
    return FormatDecimal(seconds) + "s";
}

std::string BarBeatWord(const BarBeat& at)
{
    // The first sixteenth is left out, matching what ReadBarBeat assumes: bar 5, beat 3 gives
    // "5.3", and its second sixteenth "5.3.2".
    return std::to_string(at.bar) + "." + std::to_string(at.beat) +
           (at.sixteenth != 1 ? "." + std::to_string(at.sixteenth) : "");
}

// The directives that give the clock back: the tempo and meter when the tempo is known, the
// format when it is not the default one.
std::string ClockLines(const TimelineClock& clock)
{
    std::string lines;
    const TimelineClock defaults;
    if (clock.tempoKnown) {
        lines += "tempo " + FormatDecimal(clock.beatsPerMinute) + "\n";
    }
    // The meter must come before the tempo changes written below, or ApplyDirective would refuse
    // the text. With a known tempo it is written even at its default.
    if (clock.tempoKnown || clock.beatsPerBar != defaults.beatsPerBar)
        lines += "meter " + std::to_string(clock.beatsPerBar) + "\n";
    if (clock.sampleRate != defaults.sampleRate)
        lines += "rate " + std::to_string(clock.sampleRate) + "\n";
    if (clock.channels != defaults.channels)
        lines += "channels " + std::to_string(clock.channels) + "\n";
    if (clock.downbeatSeconds != 0.0)
        lines += "downbeat " + DownbeatWord(clock.downbeatSeconds) + "\n";
    for (const TimelineTempoChange& change : clock.changes)
        lines += "tempo " + FormatDecimal(change.beatsPerMinute) + " at " + BarBeatWord(change.at) + "\n";
    return lines;
}

// The time of a line: bar.beat[.sixteenth] when the clock counts bars and the position is exactly
// where that bar.beat compiles to, else m:ss.mmm.
std::string LineTime(uint32_t position, const TimelineClock& clock, const TempoMap& tempo)
{
    if (clock.tempoKnown || !clock.changes.empty() || clock.downbeatSeconds != 0.0) {
        // The nearest sixteenth: a position is a whole frame, a hair off the beat's own time.
        const double beat = tempo.BeatAt(static_cast<double>(position) / clock.BytesPerSecond());
        // Rounds to quarters of a beat: 6.998 x 4 = 27.992 becomes 28, which is beat 7.0.
        const BarBeat at = tempo.BarBeatAt(tempo.SecondsOfBeat(std::round(beat * 4.0) / 4.0));
        // Bars below 1 lie ahead of the downbeat and cannot be read back by ReadBarBeat, so they
        // take the minutes form. Both sides of the comparison are whole numbers that a double
        // holds exactly.
        if (at.bar >= 1 && BytesAt(tempo.SecondsOf(at), clock) == static_cast<double>(position))
            return BarBeatWord(at);
    }
    return FormatPosition(position, clock);
}

std::string LineText(const std::vector<Mark>& marks, size_t first, size_t last, const TimelineClock& clock,
                     const TempoMap& tempo)
{
    std::string words;
    std::string numbers;
    bool named = false;
    for (size_t i = first; i <= last; ++i) {
        const EventInfo* row = FindEvent(marks[i].event);
        const std::string name = row ? row->name : "";
        const std::string number = std::to_string(marks[i].event);
        named = named || !name.empty();
        words += (words.empty() ? "" : " ") + (name.empty() ? number : name);
        numbers += (numbers.empty() ? "" : " ") + number;
    }
    std::string line = LineTime(marks[last].time, clock, tempo) + "  " + words;
    // One named event is enough to add the numbers of all events after a '#', which
    // CompileTimeline cuts off again. The max keeps resize from shortening a line already past
    // column 27.
    if (named) {
        line.resize(std::max<size_t>(line.size(), 27), ' ');
        line += " # " + numbers;
    }
    return line + "\n";
}

} // namespace

std::string DecompileTimeline(const std::vector<Mark>& stored, const TimelineClock& clock)
{
    // Works on a copy in written times, the form in which PlaceLine and LineTime count.
    std::vector<Mark> marks = stored;
    for (Mark& mark : marks)
        mark.time = WrittenPosition(mark.time);
    std::string out = ClockLines(clock);
    const TempoMap tempo = clock.Tempo();
    for (size_t first = 0; first < marks.size();) {
        // Marks that one line places stay together: extending a line that fails never succeeds later.
        size_t last = first;
        // Takes in one more mark as long as the whole group still fits one line: marks at steps 8,
        // 9 and 10 become one line at step 10. A mark that joins no group gets a line of its own.
        while (last + 1 < marks.size() && FormsOneLine(marks, first, last + 1, clock))
            ++last;
        out += LineText(marks, first, last, clock, tempo);
        first = last + 1;
    }
    return out;
}
