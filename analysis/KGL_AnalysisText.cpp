/*
 * Renders an analysis as lines of text and puts a tempo into a text timeline. AnalysisText and
 * SetTempoLines both use TempoLines, so a report shows the same header lines a timeline receives.
 * The Set functions work on text alone; the Write functions read the file, edit it in memory,
 * compile the outcome and only then replace the file, so a timeline that would stop compiling
 * stays as it was on disk.
 */
#include "analysis/KGL_AnalysisText.h"

#include "common/KGL_File.h"
#include "common/KGL_Json.h"
#include "common/KGL_Number.h"
#include "engine/KGL_Timeline.h"
#include "platform/KGL_AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace {

std::vector<std::string> Words(const std::string& line)
{
    // Without a '#', find gives npos and substr takes the whole line.
    std::istringstream in(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The count of two words tells "tempo 120" from the change "tempo 140 at 17.1", which has four.
// Comments are cut before the count.
bool IsDirective(const std::string& line, const char* name)
{
    const std::vector<std::string> words = Words(line);
    return words.size() == 2 && words[0] == name;
}

bool IsBlankOrComment(const std::string& line)
{
    return Words(line).empty();
}

} // namespace

std::string FormatTempo(double beatsPerMinute)
{
    // Rounds to hundredths: 99.8749 goes to 9987.49, then 9987, then 99.87.
    return FormatDecimal(std::round(beatsPerMinute * 100.0) / 100.0);
}

std::string AnalysisText(const MusicAnalysis& analysis)
{
    const BeatGrid& grid = analysis.grid;
    std::string out;
    if (grid.beatsPerMinute > 0.0) {
        out += TempoLines(grid);
        out += "# confidence " + JsonNumber(grid.confidence, 2) + ", " + std::to_string(grid.beats.size()) +
               " beats\n";
    } else {
        out += "# no beat found\n";
    }
    out += "# " + std::to_string(analysis.onsets.size()) + " onsets: time, strength (1 the strongest)\n";
    for (const Onset& onset : analysis.onsets)
        out += "onset " + FormatMusicTime(onset.seconds) + " " + JsonNumber(onset.strength, 3) + "\n";
    return out;
}

std::string TempoLines(const BeatGrid& grid)
{
    std::string out = "tempo " + FormatTempo(grid.beatsPerMinute) + "\n";
    out += "meter " + std::to_string(grid.meter) + "\n";
    out += "downbeat " + FormatMusicTime(grid.downbeatSeconds) + "\n";
    // The time follows a '#', so Words sees just the four words of the change.
    for (const TempoChange& change : grid.changes)
        out += "tempo " + FormatTempo(change.beatsPerMinute) + " at " + std::to_string(change.bar) + "." +
               std::to_string(change.beat) + "  # " + FormatMusicTime(change.seconds) + "\n";
    return out;
}

std::string SetTempoLines(const std::string& text, const BeatGrid& grid)
{
    std::vector<std::string> kept;
    std::istringstream in(text);
    size_t at = std::string::npos;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> words = Words(line);
        // The first word alone decides, so "tempo ... at" lines are taken out too, unlike in
        // SetTempoAndMeter.
        const bool musicTime = !words.empty() && (words[0] == "tempo" || words[0] == "meter" ||
                                                  words[0] == "downbeat" || words[0] == "offset");
        if (musicTime) {
            // An index into kept, not into the text: for the lines "a", "tempo 120", "meter 4",
            // "b" it is 1, between "a" and "b".
            if (at == std::string::npos)
                at = kept.size();
            continue;
        }
        kept.push_back(line);
    }
    if (at == std::string::npos) {
        at = 0;
        while (at < kept.size() && IsBlankOrComment(kept[at]))
            ++at;
    }
    std::string out;
    // Runs one past the last kept line, so the header is still written when at equals kept.size(),
    // as with an empty text.
    for (size_t i = 0; i <= kept.size(); ++i) {
        if (i == at)
            out += TempoLines(grid);
        if (i < kept.size())
            out += kept[i] + "\n";
    }
    return out;
}

std::string SetTempoAndMeter(const std::string& text, double beatsPerMinute, int meter)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::string tempoLine = "tempo " + FormatTempo(beatsPerMinute);
    const std::string meterLine = "meter " + std::to_string(meter);
    bool tempoDone = false, meterDone = false;
    // The flags limit the replacement to the first plain line of each kind.
    for (std::string& line : lines) {
        if (!tempoDone && IsDirective(line, "tempo")) {
            line = tempoLine;
            tempoDone = true;
        } else if (!meterDone && IsDirective(line, "meter")) {
            line = meterLine;
            meterDone = true;
        }
    }
    // Found before anything is inserted, so it is an index into the lines as read.
    size_t top = 0;
    while (top < lines.size() && IsBlankOrComment(lines[top]))
        ++top;
    if (!tempoDone)
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(top), tempoLine);
    if (!meterDone) {
        // The tempo line is in the list by now, replaced or inserted, so the search cannot reach
        // end() and tempoAt + 1 is a valid place.
        const auto tempoAt = std::find(lines.begin(), lines.end(), tempoLine);
        lines.insert(tempoAt + 1, meterLine);
    }
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

bool WriteTempoAndMeter(const std::string& path, double beatsPerMinute, int meter, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path.c_str(), bytes)) {
        error = "cannot read " + path;
        return false;
    }
    const std::string text = SetTempoAndMeter(std::string(bytes.begin(), bytes.end()), beatsPerMinute, meter);
    // Compiled as a test: only success or the error text is used.
    const TimelineResult compiled = CompileTimeline(text);
    if (!compiled.Ok()) {
        error = path + " would not compile with the new tempo: " + compiled.error;
        return false;
    }
    return WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
}

bool WriteTempoLines(const std::string& path, const BeatGrid& grid, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path.c_str(), bytes)) {
        error = "cannot read " + path;
        return false;
    }
    // Same steps as WriteTempoAndMeter, but the downbeat, offset and tempo changes are replaced as
    // well.
    const std::string text = SetTempoLines(std::string(bytes.begin(), bytes.end()), grid);
    const TimelineResult compiled = CompileTimeline(text);
    if (!compiled.Ok()) {
        error = path + " would not compile with the new tempo: " + compiled.error;
        return false;
    }
    return WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
}
