/*
 * Turns changes to marks into changes to lines of text. Add, Delete, Move and Rewrite work on a
 * copy of the document's lines, and Commit compiles that copy before it replaces the lines, the
 * marks and the history. RemoveMark and InsertMark find a mark's line through compiled.lines,
 * which runs parallel to compiled.marks and holds 1-based line numbers, so the lines and the
 * result given to them must belong to the same text. Undo and Redo put stored lines back and
 * compile them again.
 */
#include "authoring/KGL_TimelineDoc.h"

#include "common/KGL_File.h"
#include "common/KGL_Number.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_MarkTiming.h"
#include "engine/KGL_MarksWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// A mark line taken apart: its time word, its event words, its comment (from '#') and a
// carriage return it ended with.
struct LineParts {
    std::string time;
    std::vector<std::string> events;
    std::string comment;
    std::string lineEnd;
};

// The carriage return is taken off first, as it would otherwise end up in the comment, or be lost
// as white space where there is none. The comment is cut off before the split so that its words do
// not count as events. A blank line gives an empty time and no events.
LineParts PartsOf(std::string line)
{
    LineParts parts;
    if (!line.empty() && line.back() == '\r') {
        parts.lineEnd = "\r";
        line.pop_back();
    }
    const size_t hash = line.find('#');
    if (hash != std::string::npos) {
        parts.comment = line.substr(hash);
        line.resize(hash);
    }
    std::stringstream words(line);
    words >> parts.time;
    for (std::string word; words >> word;)
        parts.events.push_back(word);
    return parts;
}

std::string LineOf(const std::string& time, const std::vector<std::string>& events, const std::string& comment,
                   const std::string& lineEnd)
{
    std::string line = time;
    for (size_t i = 0; i < events.size(); ++i)
        line += (i == 0 ? "  " : " ") + events[i];
    if (!comment.empty())
        line += "  " + comment;
    return line + lineEnd;
}

std::string NumbersComment(const std::vector<std::string>& events)
{
    std::string comment = "#";
    for (const std::string& word : events)
        comment += " " + std::to_string(EventOfWord(word));
    return comment;
}

// A comment that only lists the line's event numbers (as a decompiled line has) follows the events.
std::string CommentFor(const LineParts& original, const std::vector<std::string>& events)
{
    // Without a comment, find_last_not_of answers npos, and npos + 1 wraps to 0, so trimmed is
    // empty. Apart from trailing blanks the match is exact: with events 3 5 9, "# 3 5 9" becomes
    // "# 3 9" once 5 is gone, while "#3 5 9" stays as written.
    const std::string trimmed = original.comment.substr(0, original.comment.find_last_not_of(" \t") + 1);
    if (!trimmed.empty() && trimmed == NumbersComment(original.events))
        return NumbersComment(events);
    return original.comment;
}

// The position as a time word the compiler turns back into exactly that position: m:ss.mmm when
// it lies on a whole millisecond, else seconds to the nanosecond.
std::string TimeWord(uint32_t position, const TimelineClock& clock)
{
    const std::string minutes = FormatPosition(position, clock);
    const uint64_t bytesPerSecond = clock.BytesPerSecond();
    // The nearest millisecond is turned back into bytes, and m:ss.mmm is used only if that gives
    // the position again. At 44100 Hz and 4 bytes a frame, position 7056 gives 40 ms, 1764 frames
    // and 7056 again. Position 4 gives 0 ms and so 0 bytes, and is written as 0.000022676s.
    const uint64_t millis = (static_cast<uint64_t>(position) * 1000 + bytesPerSecond / 2) / bytesPerSecond;
    const double frames = std::round(static_cast<double>(millis) / 1000.0 * clock.sampleRate);
    if (static_cast<uint64_t>(frames) * static_cast<uint64_t>(clock.BytesPerFrame()) == position)
        return minutes;
    char text[48];
    std::snprintf(text, sizeof text, "%.9fs", static_cast<double>(position) / clock.BytesPerSecond());
    return text;
}

std::string EventWord(int event)
{
    const EventInfo* row = FindEvent(event);
    return row ? std::string(row->name) : std::to_string(event);
}

// The lines come out the same with or without a newline after the last one, so the flag carries
// that difference to Joined. Empty text gives no lines and counts as ending with a newline.
// Carriage returns stay in the lines.
std::vector<std::string> SplitLines(const std::string& text, bool& endsWithNewline)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    endsWithNewline = text.empty() || text.back() == '\n';
    return lines;
}

// The range of marks [first, last] that one source line (1-based) places.
void MarksOfLine(const TimelineResult& compiled, int line, size_t& first, size_t& last)
{
    // The line must place at least one mark, as a number taken from compiled.lines does, because
    // this search ends only at a match.
    first = 0;
    while (compiled.lines[first] != line)
        ++first;
    last = first;
    while (last + 1 < compiled.lines.size() && compiled.lines[last + 1] == line)
        ++last;
}

// Takes the mark out of its line; the line's other marks keep their positions (the events
// before it become a line of their own at the time of the last of them).
void RemoveMark(std::vector<std::string>& lines, const TimelineResult& compiled, size_t index)
{
    const int lineNumber = compiled.lines[index];
    size_t first = 0, last = 0;
    MarksOfLine(compiled, lineNumber, first, last);
    const size_t lineIndex = static_cast<size_t>(lineNumber - 1);
    const LineParts parts = PartsOf(lines[lineIndex]);
    // The marks of a line follow the order of its event words, so the distance from its first mark
    // is the index of the word to drop.
    const size_t slot = index - first;
    const std::vector<std::string> before(parts.events.begin(), parts.events.begin() + static_cast<long>(slot));
    const std::vector<std::string> after(parts.events.begin() + static_cast<long>(slot) + 1, parts.events.end());
    std::vector<std::string> replacement;
    // With events A B C, removing B gives A a line at its own mark's time, while C keeps the
    // original time word. Removing C leaves A B at the time of B. The comment goes to the later
    // part, so it is not written twice. A line whose only mark is removed goes entirely, with its
    // comment.
    if (!before.empty())
        replacement.push_back(LineOf(TimeWord(WrittenPosition(compiled.marks[index - 1].time), compiled.clock), before,
                                     after.empty() ? CommentFor(parts, before) : "", parts.lineEnd));
    if (!after.empty())
        replacement.push_back(LineOf(parts.time, after, CommentFor(parts, after), parts.lineEnd));
    lines.erase(lines.begin() + static_cast<long>(lineIndex));
    lines.insert(lines.begin() + static_cast<long>(lineIndex), replacement.begin(), replacement.end());
}

// Puts a new line for the mark after the last line at or before its time; answers its index.
size_t InsertMark(std::vector<std::string>& lines, const TimelineResult& compiled, uint32_t position, int event)
{
    size_t at = lines.size();
    bool found = false;
    for (size_t i = compiled.marks.size(); i-- > 0;) {
        // The last mark of a line lies at the line's own time.
        if (WrittenPosition(compiled.marks[i].time) <= position) {
            at = static_cast<size_t>(compiled.lines[i]);
            found = true;
            break;
        }
    }
    // A position before all marks goes directly above the first mark's line, so what precedes that
    // line stays on top. With no marks at all the new line goes at the end of the text.
    if (!found && !compiled.lines.empty())
        at = static_cast<size_t>(compiled.lines.front() - 1);
    const std::string lineEnd = !lines.empty() && !lines.front().empty() && lines.front().back() == '\r' ? "\r" : "";
    lines.insert(lines.begin() + static_cast<long>(at), LineOf(TimeWord(position, compiled.clock), {EventWord(event)}, "", lineEnd));
    return at;
}

std::string TempoLine(double beatsPerMinute)
{
    char text[64];
    std::snprintf(text, sizeof text, "tempo %.10g\n", beatsPerMinute);
    return text;
}

bool HasTempoLine(const std::string& text)
{
    // The word counts only at the start of a line, so a tempo mentioned further along in a comment
    // is not taken for the setting.
    return text.rfind("tempo ", 0) == 0 || text.find("\ntempo ") != std::string::npos;
}

// One line per mark, each time written exactly: what a marks file whose marks the
// grouped lines cannot reproduce becomes.
std::string LinePerMark(std::span<const Mark> marks, const TimelineClock& clock)
{
    std::string text;
    for (const Mark& mark : marks)
        text += LineOf(TimeWord(WrittenPosition(mark.time), clock), {EventWord(mark.event)}, "", "") + "\n";
    return text;
}

bool SameMarks(std::span<const Mark> a, std::span<const Mark> b)
{
    // Given both ends, std::equal also answers false when the lengths differ, so a lost or extra
    // mark is noticed.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Mark& x, const Mark& y) { return x.time == y.time && x.event == y.event; });
}

} // namespace

// Table names are tried before numbers. Nine digits fit a 32-bit long, so the length limit keeps
// std::stol from overflowing. A sign fails the digit test, so "-3" gives -1, while leading zeros
// are accepted.
int EventOfWord(const std::string& word)
{
    if (const EventInfo* row = FindEvent(std::string_view(word)))
        return row->number;
    if (word.empty() || word.size() > 9 || !std::all_of(word.begin(), word.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return -1;
    const long number = std::stol(word);
    return IsEventNumber(number) ? static_cast<int>(number) : -1;
}

bool TimelineDoc::Load(std::vector<std::string> text, bool endsWithNewline, std::string& error)
{
    // Joined reads finalNewline, so the new value must be in place before the compile and is put
    // back if the text is refused. Nothing else has changed by then, and the old document stays
    // whole.
    const bool wasEnding = finalNewline;
    finalNewline = endsWithNewline;
    TimelineResult result = CompileTimeline(Joined(text));
    if (!result.Ok()) {
        finalNewline = wasEnding;
        error = result.error;
        return false;
    }
    lines = std::move(text);
    compiled = std::move(result);
    // The history goes, since its steps hold lines of the former text. savedText is taken after
    // the new lines are in place, so a document just opened counts as unmodified.
    undoSteps.clear();
    redoSteps.clear();
    takeOpen = false;
    savedText = Text();
    return true;
}

bool TimelineDoc::OpenText(const std::string& text, std::string& error)
{
    bool endsWithNewline = true;
    std::vector<std::string> split = SplitLines(text, endsWithNewline);
    return Load(std::move(split), endsWithNewline, error);
}

// Tries the grouped text first, then one line per mark, and opens a text only after compiling it
// and comparing the outcome with the given marks. A tempo of zero or less leaves the clock's own
// default.
bool TimelineDoc::OpenMarks(std::span<const Mark> marks, double beatsPerMinute, std::string& error)
{
    TimelineClock clock;
    if (beatsPerMinute > 0.0)
        clock.beatsPerMinute = beatsPerMinute;
    for (const std::string& body : {DecompileTimeline({marks.begin(), marks.end()}, clock), LinePerMark(marks, clock)}) {
        const std::string text = (HasTempoLine(body) ? "" : TempoLine(clock.beatsPerMinute)) + body;
        const TimelineResult result = CompileTimeline(text);
        if (result.Ok() && SameMarks(result.marks, marks))
            return OpenText(text, error);
    }
    // Marks stored at their time's own position (as an older compiler wrote them) fire a step
    // after it: written at the time of the step they fire on, they fire on the same steps.
    const uint32_t frame = static_cast<uint32_t>(clock.BytesPerFrame());
    if (!std::all_of(marks.begin(), marks.end(), [frame](const Mark& mark) { return mark.time % frame == 0; })) {
        error = "the marks cannot be written as a text timeline (a position between two sample frames)";
        return false;
    }
    std::vector<Mark> seen(marks.begin(), marks.end());
    const uint32_t step = clock.BytesPerStep();
    // Each time goes to the step after the one it lies in: with a step of 7056 bytes, 7056 becomes
    // 14112, which MarkPosition turns into a stored position. A mark at 0 stays there. The product
    // is formed in 64 bits and capped at the largest multiple of the step that 32 bits hold.
    for (Mark& mark : seen)
        mark.time = mark.time == 0 ? 0 : MarkPosition(static_cast<uint32_t>(std::min<uint64_t>((mark.time / step + 1) * uint64_t(step), UINT32_MAX / step * step)));
    const std::string text = TempoLine(clock.beatsPerMinute) + LinePerMark(seen, clock);
    const TimelineResult result = CompileTimeline(text);
    const std::vector<Mark> original(marks.begin(), marks.end());
    // The stored times were shifted on purpose, so SameMarks would refuse them here; the steps
    // they fire on are compared instead.
    if (result.Ok() && FiringSteps(result.marks, step) == FiringSteps(original, step))
        return OpenText(text, error);
    error = "the marks cannot be written as a text timeline (a position between two sample frames, or marks out of time order)";
    return false;
}

std::string TimelineDoc::Joined(const std::vector<std::string>& text) const
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (i + 1 < text.size() || finalNewline)
            out += '\n';
    }
    return out;
}

std::string TimelineDoc::Text() const
{
    return Joined(lines);
}

std::vector<uint8_t> TimelineDoc::MarksFile() const
{
    return EncodeMarks(compiled.marks);
}

// Rounds to the nearest step, halves upward: with a step of 7056 bytes, 10000 gives 7056 and 10584
// gives 14112. The sum is formed in 64 bits, and the result is capped at the last step that fits
// 32 bits.
uint32_t TimelineDoc::OnStepGrid(uint32_t position) const
{
    const uint64_t step = compiled.clock.BytesPerStep();
    const uint64_t steps = (static_cast<uint64_t>(position) + step / 2) / step;
    return static_cast<uint32_t>(std::min<uint64_t>(steps * step, UINT32_MAX / step * step));
}

TimelineEdit TimelineDoc::Commit(std::vector<std::string> text, uint32_t undoAt, uint32_t redoAt, int placedLine)
{
    TimelineEdit edit;
    // Compiling comes before any member is changed, so a refused text leaves the document and its
    // history as they were.
    TimelineResult result = CompileTimeline(Joined(text));
    if (!result.Ok()) {
        edit.error = result.error;
        return edit;
    }
    // The first edit of a take pushes a step, and later ones overwrite its after lines and redo
    // position. Its before lines stay those from the start of the take, so one Undo takes back the
    // whole take.
    if (takeOpen && takeHasStep) {
        undoSteps.back().after = text;
        undoSteps.back().redoAt = redoAt;
    } else {
        undoSteps.push_back({lines, text, undoAt, redoAt});
        takeHasStep = takeOpen;
    }
    // The undone steps led on from the text now being replaced, so they can no longer be redone.
    redoSteps.clear();
    lines = std::move(text);
    compiled = std::move(result);
    edit.ok = true;
    edit.position = redoAt;
    // The last mark of placedLine wins. Callers that placed nothing pass 0, which matches no
    // 1-based line, so the index stays -1.
    for (size_t i = 0; i < compiled.lines.size(); ++i)
        if (compiled.lines[i] == placedLine)
            edit.index = static_cast<int>(i);
    return edit;
}

TimelineEdit TimelineDoc::Add(uint32_t position, int event)
{
    if (!IsEventNumber(event))
        return {false, "event " + std::to_string(event) + " outside " + EventRangeText(), -1, 0, {}};
    if (MarkCount() >= kMarkCapacity)
        return {false, "the timeline already holds " + std::to_string(kMarkCapacity) + " marks", -1, 0, {}};
    const uint32_t placed = OnStepGrid(position);
    std::vector<std::string> text = lines;
    // InsertMark answers a 0-based index, while Commit looks for a 1-based line, hence the + 1
    // below.
    const size_t at = InsertMark(text, compiled, placed, event);
    return Commit(std::move(text), placed, placed, static_cast<int>(at) + 1);
}

TimelineEdit TimelineDoc::Delete(int index)
{
    if (!InRange(index))
        return {false, "no mark " + std::to_string(index) + " (0.." + std::to_string(MarkCount() - 1) + ")", -1, 0, {}};
    // Read before the commit, which replaces compiled and with it the meaning of index. Undo and
    // redo both return to the place of the deleted mark.
    const uint32_t was = WrittenPosition(compiled.marks[static_cast<size_t>(index)].time);
    std::vector<std::string> text = lines;
    RemoveMark(text, compiled, static_cast<size_t>(index));
    return Commit(std::move(text), was, was, 0);
}

TimelineEdit TimelineDoc::Move(int index, uint32_t position)
{
    if (!InRange(index))
        return {false, "no mark " + std::to_string(index) + " (0.." + std::to_string(MarkCount() - 1) + ")", -1, 0, {}};
    const Mark mark = compiled.marks[static_cast<size_t>(index)];
    const uint32_t placed = OnStepGrid(position);
    std::vector<std::string> text = lines;
    RemoveMark(text, compiled, static_cast<size_t>(index));
    // Taking the mark out can remove its line or split it in two, which shifts line numbers, so
    // InsertMark needs a result compiled from the shortened text. The document itself changes only
    // in Commit, which makes the move a single undo step.
    const TimelineResult without = CompileTimeline(Joined(text));
    if (!without.Ok())
        return {false, without.error, -1, 0, {}};
    const size_t at = InsertMark(text, without, placed, mark.event);
    return Commit(std::move(text), WrittenPosition(mark.time), placed, static_cast<int>(at) + 1);
}

TimelineEdit TimelineDoc::Rewrite(std::vector<int> removed, std::vector<Mark> added)
{
    // A repeated index would take out a second, neighbouring mark after the first removal. The
    // sort also puts the lowest index in front for undoAt and lets the removal loop run from the
    // highest down.
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    for (int index : removed)
        if (!InRange(index))
            return {false, "no mark " + std::to_string(index) + " (0.." + std::to_string(MarkCount() - 1) + ")", -1, 0, {}};
    for (const Mark& mark : added)
        if (!IsEventNumber(mark.event))
            return {false, "event " + std::to_string(mark.event) + " outside " + EventRangeText(), -1, 0, {}};
    // The net count is checked, so a full timeline can still exchange marks for as many others.
    if (MarkCount() - static_cast<int>(removed.size()) + static_cast<int>(added.size()) > kMarkCapacity)
        return {false, "the timeline holds at most " + std::to_string(kMarkCapacity) + " marks", -1, 0, {}};
    if (removed.empty() && added.empty())
        return {false, "no marks to change", -1, 0, {}};
    const uint32_t undoAt = removed.empty() ? OnStepGrid(added.front().time)
                                            : WrittenPosition(compiled.marks[static_cast<size_t>(removed.front())].time);
    std::vector<std::string> text = lines;
    // Follows the working text through each removal and insertion, while compiled keeps describing
    // the document until Commit.
    TimelineResult now = compiled;
    // From the last mark back, so the indices before each one stay as they are.
    for (auto at = removed.rbegin(); at != removed.rend(); ++at) {
        RemoveMark(text, now, static_cast<size_t>(*at));
        now = CompileTimeline(Joined(text));
        if (!now.Ok())
            return {false, now.error, -1, 0, {}};
    }
    // A stable sort keeps added marks with equal times in the order given, since InsertMark puts a
    // later one after those already at that time.
    std::stable_sort(added.begin(), added.end(), [](const Mark& a, const Mark& b) { return a.time < b.time; });
    std::vector<int> addedLines;  // 1-based source lines of the added marks
    for (const Mark& mark : added) {
        const int line = static_cast<int>(InsertMark(text, now, OnStepGrid(mark.time), mark.event)) + 1;
        for (int& earlier : addedLines)
            earlier += earlier >= line ? 1 : 0;
        addedLines.push_back(line);
        now = CompileTimeline(Joined(text));
        if (!now.Ok())
            return {false, now.error, -1, 0, {}};
    }
    const uint32_t redoAt = added.empty() ? undoAt : OnStepGrid(added.front().time);
    TimelineEdit edit = Commit(std::move(text), undoAt, redoAt, addedLines.empty() ? 0 : addedLines.front());
    if (!edit.ok)
        return edit;
    // Walking the marks in order gives placed in time order; its first entry then replaces the
    // index Commit found.
    for (size_t i = 0; i < compiled.lines.size(); ++i)
        if (std::find(addedLines.begin(), addedLines.end(), compiled.lines[i]) != addedLines.end())
            edit.placed.push_back(static_cast<int>(i));
    if (!edit.placed.empty())
        edit.index = edit.placed.front();
    return edit;
}

TimelineEdit TimelineDoc::Rewrite(const std::string& text, uint32_t at)
{
    bool endsWithNewline = true;
    std::vector<std::string> split = SplitLines(text, endsWithNewline);
    // A history step stores lines but not finalNewline, so Undo could not bring back a changed
    // last line ending.
    if (endsWithNewline != finalNewline)
        return {false, "a rewrite keeps the text's last line ending", -1, 0, {}};
    return Commit(std::move(split), at, at, 0);
}

// Pushes no step itself: the first successful edit does, so a take without edits leaves nothing to
// undo.
void TimelineDoc::BeginTake()
{
    takeOpen = true;
    takeHasStep = false;
}

void TimelineDoc::EndTake()
{
    takeOpen = false;
    takeHasStep = false;
}

std::optional<uint32_t> TimelineDoc::Undo()
{
    // Closed even when there is nothing to undo, so that a later edit does not overwrite a step
    // from before this call.
    EndTake();
    if (undoSteps.empty())
        return std::nullopt;
    HistoryStep step = std::move(undoSteps.back());
    undoSteps.pop_back();
    // The lines are copied, not moved, because the whole step goes on to the redo stack and Redo
    // needs its other half. Its position is read before the step is moved away.
    lines = step.before;
    compiled = CompileTimeline(Joined(lines));
    const uint32_t at = step.undoAt;
    redoSteps.push_back(std::move(step));
    return at;
}

std::optional<uint32_t> TimelineDoc::Redo()
{
    EndTake();
    if (redoSteps.empty())
        return std::nullopt;
    HistoryStep step = std::move(redoSteps.back());
    redoSteps.pop_back();
    // Mirrors Undo: the after lines come back, and the step returns to the undo stack with both
    // halves intact.
    lines = step.after;
    compiled = CompileTimeline(Joined(lines));
    const uint32_t at = step.redoAt;
    undoSteps.push_back(std::move(step));
    return at;
}

// Relies on marks in ascending time order, stopping at the first one not below position. Stored
// times are compared: a mark written at 7056 is stored at 7055, so a play head exactly at 7056 has
// fired it.
int TimelineDoc::MarkBefore(uint32_t position) const
{
    int found = -1;
    for (size_t i = 0; i < compiled.marks.size() && compiled.marks[i].time < position; ++i)
        found = static_cast<int>(i);
    return found;
}

std::string TimelineDoc::ListLine(int index, double beatsPerMinute, int beatsPerBar) const
{
    return ListLine(index, TempoMap(beatsPerMinute, beatsPerBar));
}

std::string TimelineDoc::ListLine(int index, const TempoMap& tempo) const
{
    if (!InRange(index))
        return "";
    const Mark& mark = compiled.marks[static_cast<size_t>(index)];
    // The time shown is the written position, not the stored one a byte before it, so a mark on a
    // step reads as that step's time.
    const double seconds = static_cast<double>(WrittenPosition(mark.time)) / compiled.clock.BytesPerSecond();
    const std::string barBeat = FormatBarBeat(seconds, tempo);
    return std::to_string(index) + " " + FormatMusicTime(seconds) + " " + (barBeat.empty() ? "-" : barBeat) + " " +
           EventWord(mark.event);
}

// The caller's marks are replaced only on success; after a failed read or compile they are as
// before.
bool CompileTimelineFile(const std::string& path, std::vector<Mark>& marks, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (const FileRead read = ReadWholeFile(path.c_str(), bytes); !read) {
        error = read.Refused() ? read.Problem(path) : path + ": cannot read the timeline";
        return false;
    }
    TimelineResult result = CompileTimeline(std::string(bytes.begin(), bytes.end()));
    if (!result.Ok()) {
        error = path + ": " + result.error;
        return false;
    }
    marks = std::move(result.marks);
    return true;
}
