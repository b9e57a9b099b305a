/*
 * Turns the mapped notes of a MIDI file into timeline text and weaves that text into an existing
 * timeline. Notes are first grouped by engine step, so each step gives one line, and the lines and
 * their times leave the import in ascending order. The merge relies on that order: it walks the
 * old text once and slips each new line in before the first later mark. The text is compiled
 * before the merge, to learn where its marks fall, and again after it, and a result is handed out
 * only when both succeed.
 */
#include "analysis/KGL_MidiImport.h"

#include "common/KGL_File.h"
#include "common/KGL_MusicFormat.h"
#include "common/KGL_Number.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_Events.h"
#include "engine/KGL_Timeline.h"
#include "platform/KGL_AtomicFile.h"

#include <map>
#include <sstream>

namespace {

// An event number with no table entry is written as the number itself, a form ParseNoteMapping
// accepts too.
std::string EventWord(int event)
{
    const EventInfo* info = FindEvent(event);
    return info ? info->name : std::to_string(event);
}

// A final newline adds no empty last line. The merge ends each line with a newline, so text that
// lacked the last one gains it.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// Splits at the first '=' and tries the event as a name before trying it as a number. mapping is
// assigned only at the end, so a refused text leaves it as it was.
bool ParseNoteMapping(const std::string& text, NoteMapping& mapping, std::string& error)
{
    const size_t equals = text.find('=');
    int64_t note = 0;
    if (equals == std::string::npos || !ParseWhole(std::string_view(text).substr(0, equals), 127, note)) {
        error = "'" + text + "' is not NOTE=EVENT with a note number 0..127";
        return false;
    }
    const std::string event = text.substr(equals + 1);
    int64_t number = 0;
    const EventInfo* named = FindEvent(std::string_view(event));
    if (named) {
        number = named->number;
    } else if (!ParseWhole(event, kEventCount - 1, number)) {
        error = "'" + event + "' is neither an event's name nor a number 0.." + std::to_string(kEventCount - 1);
        return false;
    }
    mapping = {int(note), int(number)};
    return true;
}

MidiImport ImportMidiNotes(const MidiFile& file, const std::vector<NoteMapping>& map, int channel)
{
    std::map<int64_t, std::vector<int>> eventsOfStep;  // the step's index from 0, its events in note order
    MidiImport import;
    for (const MidiNoteOn& note : file.notes) {
        if (channel != 0 && note.channel != channel)
            continue;
        // The search goes on after a match, so a note mapped twice gives both events and counts
        // twice in import.notes.
        for (const NoteMapping& mapping : map)
            if (mapping.note == note.note) {
                eventsOfStep[StepsIn(note.seconds)].push_back(mapping.event);
                ++import.notes;
            }
    }
    for (const auto& [step, events] : eventsOfStep) {
        // The time is rebuilt from the step, not taken from a note, so notes that differ slightly
        // within a step share one time on the grid.
        const double seconds = double(step) * kStepSeconds;
        std::string line = FormatMusicTime(seconds);
        for (const int event : events)
            line += " " + EventWord(event);
        import.lines.push_back(line);
        import.times.push_back(seconds);
    }
    return import;
}

bool MergeIntoTimeline(const std::string& text, const MidiImport& import, std::string& merged, std::string& error)
{
    const TimelineResult before = CompileTimeline(text);
    if (!before.Ok()) {
        error = before.error;
        return false;
    }
    // Each mark line's time is the time of its last mark.
    std::map<int, uint32_t> timeOfLine;
    // The marks of one line overwrite each other here, which leaves the last one's position.
    for (size_t i = 0; i < before.marks.size(); ++i)
        timeOfLine[before.lines[i]] = WrittenPosition(before.marks[i].time);
    const double bytesPerSecond = MusicSecondBytes(before.clock.sampleRate, before.clock.channels);
    std::vector<std::string> lines = SplitLines(text);
    std::string out;
    size_t next = 0;
    // Line numbers count from 1 to match before.lines. A line without marks is copied as it stands
    // and never draws an imported line before it.
    for (size_t number = 1; number <= lines.size(); ++number) {
        const auto found = timeOfLine.find(int(number));
        // Positions are compared in bytes of music, with half a byte of slack for rounding, so
        // equal times keep the old line first. Against a mark at byte 1000, an import at 999.4
        // goes before it and one at 999.6 after.
        if (found != timeOfLine.end())
            while (next < import.lines.size() && import.times[next] * bytesPerSecond < double(found->second) - 0.5)
                out += import.lines[next++] + "\n";
        out += lines[number - 1] + "\n";
    }
    while (next < import.lines.size())
        out += import.lines[next++] + "\n";
    const TimelineResult after = CompileTimeline(out);
    if (!after.Ok()) {
        error = "with the imported marks: " + after.error;
        return false;
    }
    merged = out;
    return true;
}

bool ImportIntoTimelineFile(const std::string& path, const MidiImport& import, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path.c_str(), bytes)) {
        error = "cannot read " + path;
        return false;
    }
    std::string merged;
    if (!MergeIntoTimeline(std::string(bytes.begin(), bytes.end()), import, merged, error)) {
        error = path + ": " + error;
        return false;
    }
    // Reached only once the merged text has compiled, so a failed read or merge leaves the file
    // untouched.
    return WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(merged.data()), merged.size()), error);
}
