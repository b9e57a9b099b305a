/*
 * Carries out an author's edits on a timeline document and answers each with a line of text. Open
 * must come first, as it loads the document and the setup the rest reads. A placement in seconds
 * is snapped to a byte position, handed to the document, and the edit that comes back goes through
 * Placed or PlacedMany, which set the selection, the answer and the place to seek to. The
 * selection holds indexes into the document's marks in ascending order, with `selected` as the one
 * single-mark edits report on. Timings are worked out afresh from the marks whenever a warning or
 * firing step is wanted.
 */
#include "authoring/KGL_MarkEditor.h"

#include "common/KGL_File.h"
#include "common/KGL_MusicFormat.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

namespace {
// The "error " prefix is what makes Ok() false. No change and no seek are reported, so the marks
// playing and the play head stay as they are.
MarkEditResult Refused(const std::string& reason)
{
    return {"error " + reason, false, std::nullopt};
}
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

std::vector<const EventInfo*> PickEvents(const std::string& query)
{
    std::vector<std::string> words;
    std::stringstream in(Lower(query));
    for (std::string word; in >> word;)
        words.push_back(word);
    // Only the first word decides which names come first. With "flash", a row named white-flash
    // matches but goes to `holding`, behind rows that begin with the word. An empty query has no
    // words to fail and an empty prefix that fits everything, so the rows stay in table order.
    const std::string whole = words.empty() ? "" : words.front();
    std::vector<const EventInfo*> starting, holding;
    for (const EventInfo& row : EventTable()) {
        const std::string name = Lower(row.name);
        if (!std::all_of(words.begin(), words.end(), [&](const std::string& w) { return name.find(w) != std::string::npos; }))
            continue;
        (name.rfind(whole, 0) == 0 ? starting : holding).push_back(&row);
    }
    starting.insert(starting.end(), holding.begin(), holding.end());
    return starting;
}

bool MarkEditor::Open(const MarkEditorSetup& chosen, std::span<const uint8_t> marksFile, std::string& error)
{
    setup = chosen;
    // The old indexes belong to the marks being replaced, so they go before the new document
    // loads. The clipboard, snap grid and record keys carry over.
    selected = -1;
    selection.clear();
    if (setup.timelinePath.empty())
        return doc.OpenMarks(ParseMarks(marksFile).marks, setup.beatsPerMinute, error);
    std::vector<uint8_t> bytes;
    if (const FileRead read = ReadWholeFile(setup.timelinePath.c_str(), bytes); !read) {
        error = read.Refused() ? read.Problem(setup.timelinePath) : setup.timelinePath + ": cannot read the timeline";
        return false;
    }
    if (!doc.OpenText(std::string(bytes.begin(), bytes.end()), error)) {
        error = setup.timelinePath + ": " + error;
        return false;
    }
    return true;
}

TempoMap MarkEditor::Tempo() const
{
    // A tempo given in the setup replaces the text's whole map, tempo changes included, but the
    // bar length still comes from the text.
    return setup.beatsPerMinute > 0.0 ? TempoMap(setup.beatsPerMinute, BeatsPerBar()) : doc.Clock().Tempo();
}

uint32_t MarkEditor::PlaceAt(double seconds) const
{
    // Onsets are plain times, so this path needs no tempo. Both paths keep the mark before the
    // music's end when its length is known.
    if (snap == SnapGrid::Onset)
        return PlaceOnOnset(seconds, onsets, setup.musicEndBytes, doc.Clock());
    return PlaceOnGrid(seconds, snap, Tempo(), setup.musicEndBytes, doc.Clock());
}

double MarkEditor::SecondsOf(uint32_t position) const
{
    return static_cast<double>(position) / doc.Clock().BytesPerSecond();
}

std::vector<std::string> MarkEditor::List() const
{
    std::vector<std::string> lines;
    // Timings run parallel to the marks: entry i belongs to mark i. A mark after the end gets that
    // note alone, while one that is both late and ignored gets two notes, the late one first.
    const std::vector<MarkTiming> timings = Timings();
    for (int i = 0; i < doc.MarkCount(); ++i) {
        const MarkTiming& t = timings[static_cast<size_t>(i)];
        std::string line = doc.ListLine(i, Tempo());
        if (t.afterEnd)
            line += " (after the music's end)";
        else if (t.late)
            line += " (fires on step " + std::to_string(t.fireStep) + ")";
        if (!t.afterEnd && t.ignored)
            line += " (ignored: its plane is running)";
        lines.push_back(line);
    }
    return lines;
}

bool MarkEditor::IsSelected(int index) const
{
    // The binary search needs `selection` in ascending order, so code that fills it must keep that
    // order.
    return std::binary_search(selection.begin(), selection.end(), index);
}

void MarkEditor::Select(int index)
{
    // An index that names no mark clears the selection, which is how callers drop it with -1.
    selected = index >= 0 && index < doc.MarkCount() ? index : -1;
    selection.clear();
    if (selected >= 0)
        selection.push_back(selected);
}

void MarkEditor::ToggleSelected(int index)
{
    if (index < 0 || index >= doc.MarkCount())
        return;
    const auto at = std::lower_bound(selection.begin(), selection.end(), index);
    if (at != selection.end() && *at == index) {
        selection.erase(at);
        // Removing the active mark hands that role to the last one left. With 2, 5 and 7 selected
        // and 5 active, toggling 5 leaves 2 and 7 with 7 active; toggling 2 instead would leave 5
        // active.
        selected = selected == index ? (selection.empty() ? -1 : selection.back()) : selected;
        return;
    }
    // Inserting at the lower bound keeps the list sorted for IsSelected, and for CopySelection,
    // which takes the front as the earliest.
    selection.insert(at, index);
    selected = index;
}

bool MarkEditor::SelectIndices(int first, int last)
{
    if (first > last)
        std::swap(first, last);
    // After the swap, one check at each end covers the whole range. A refusal leaves the old
    // selection alone.
    if (first < 0 || last >= doc.MarkCount())
        return false;
    selection.clear();
    for (int i = first; i <= last; ++i)
        selection.push_back(i);
    selected = first;
    return true;
}

int MarkEditor::SelectBetween(uint32_t from, uint32_t to)
{
    if (from > to)
        std::swap(from, to);
    selection.clear();
    for (int i = 0; i < doc.MarkCount(); ++i) {
        // Marks are compared by their written position, with both ends of the range included. An
        // empty range still clears the old selection.
        const uint32_t time = WrittenPosition(doc.Marks()[static_cast<size_t>(i)].time);
        if (time >= from && time <= to)
            selection.push_back(i);
    }
    selected = selection.empty() ? -1 : selection.front();
    return static_cast<int>(selection.size());
}

const EventEnvelope& MarkEditor::Envelope(int event) const
{
    return envelopeOf ? envelopeOf(event) : EnvelopeOf(event);
}

std::vector<MarkTiming> MarkEditor::Timings() const
{
    // The spelled-out return type keeps the lambda returning a reference; left to deduction it
    // would return a copy of the envelope.
    return TimeMarks(doc.Marks(), doc.Clock().BytesPerStep(), setup.musicEndBytes,
                     [this](int event) -> const EventEnvelope& { return Envelope(event); });
}

MarkEditResult MarkEditor::SetSnapPeak(const std::string& word)
{
    if (word != "on" && word != "off" && word != "toggle")
        return Refused("snap peak takes on, off or toggle");
    snapPeak = word == "toggle" ? !snapPeak : word == "on";
    return {std::string("ok snap peak ") + (snapPeak ? "on" : "off"), false, std::nullopt};
}

uint32_t MarkEditor::PlacementOf(double seconds, int event) const
{
    const uint32_t point = PlaceAt(seconds);
    if (!snapPeak)
        return point;
    // The rise is a whole number of steps, so taking it off leaves a point on the step grid on
    // that grid. With a peak 9 steps after firing, a point on step 50 puts the mark on step 41; a
    // point on step 5 has no room and the mark goes to 0. A negative offset counts as no rise, and
    // the product is 64-bit so it can't wrap before the comparison.
    const uint64_t rise = static_cast<uint64_t>(std::max(0, Envelope(event).PeakOffset())) * doc.Clock().BytesPerStep();
    return point > rise ? static_cast<uint32_t>(point - rise) : 0;
}

uint32_t MarkEditor::FiringPosition(int index) const
{
    const std::vector<MarkTiming> timings = Timings();
    // An index without a timing gives 0. The firing step is used rather than the written time
    // because a late mark fires after where it was written.
    if (index < 0 || static_cast<size_t>(index) >= timings.size())
        return 0;
    return static_cast<uint32_t>(StepPosition(timings[static_cast<size_t>(index)].fireStep, doc.Clock().BytesPerStep()));
}

MarkEditResult MarkEditor::Placed(const TimelineEdit& edit)
{
    if (!edit.ok)
        return Refused(edit.error);
    // Selecting comes only after the edit succeeds, since the index refers to the marks as they
    // now stand. An edit that returns a negative index clears the selection, and the seek then
    // uses the edit's own position.
    Select(edit.index);
    std::string what = edit.index >= 0 ? "mark " + doc.ListLine(edit.index, Tempo())
                                       : "marks " + std::to_string(doc.MarkCount());
    if (edit.index >= 0)
        what += WarningOf(edit.index);
    return {"ok " + what, true, edit.index >= 0 ? FiringPosition(edit.index) : edit.position};
}

std::string MarkEditor::WarningOf(int index) const
{
    const std::vector<MarkTiming> timings = Timings();
    // There is no range check here: the index must name a current mark. Placed calls this only for
    // a non-negative index from a successful edit.
    const MarkTiming& t = timings[static_cast<size_t>(index)];
    std::string warning;
    if (t.late)
        warning += "; fires on step " + std::to_string(t.fireStep) + ", later than written: it shares a step";
    if (t.ignored)
        warning += "; ignored: its plane is still running the flash before it";
    return warning;
}

MarkEditResult MarkEditor::PlacedMany(const TimelineEdit& edit, const char* what)
{
    if (!edit.ok)
        return Refused(edit.error);
    // The marks just placed become the selection, so a second shift acts on the same ones. When
    // none were placed, nothing is selected and the seek falls back to the edit's position.
    selection = edit.placed;
    selected = selection.empty() ? -1 : selection.front();
    return {"ok " + std::string(what) + " " + std::to_string(edit.placed.size()) + " marks " +
                std::to_string(doc.MarkCount()),
            true, selected >= 0 ? FiringPosition(selected) : edit.position};
}

MarkEditResult MarkEditor::DeleteSelection()
{
    if (selection.empty())
        return Refused("no mark selected");
    // An empty replacement list removes the selected marks without adding others.
    return PlacedMany(doc.Rewrite(selection, {}), "deleted");
}

MarkEditResult MarkEditor::ShiftSelection(int amount, ShiftUnit unit)
{
    if (selection.empty())
        return Refused("no mark selected");
    const TempoMap tempo = Tempo();
    if (unit != ShiftUnit::Steps && !tempo.Valid())
        return Refused("a shift by beats or bars needs a tempo");
    // Bars become beats first: 2 bars of 4 beats shift by 8 beats. Steps don't use this value,
    // which is why they work without a tempo.
    const double beats = unit == ShiftUnit::Bars ? static_cast<double>(amount) * tempo.BeatsPerBar() : amount;
    // The new marks are gathered in full before the document is touched, so a refusal halfway
    // moves none of them.
    std::vector<Mark> moved;
    for (int index : selection) {
        const Mark& mark = doc.Marks()[static_cast<size_t>(index)];
        const double from = SecondsOf(WrittenPosition(mark.time));
        // Beats and bars go through the tempo map, so a shift across a tempo change keeps the beat.
        const double seconds = unit == ShiftUnit::Steps ? from + amount * kStepSeconds
                                                        : tempo.SecondsOfBeat(tempo.BeatAt(from) + beats);
        // The small tolerance lets a mark shifted exactly to the start through when rounding
        // leaves it a hair below 0.
        if (seconds < -1e-9)
            return Refused("the shift takes mark " + std::to_string(index) + " before the start");
        if (setup.musicEndBytes > 0 && seconds * doc.Clock().BytesPerSecond() >= setup.musicEndBytes)
            return Refused("the shift takes mark " + std::to_string(index) + " past the music's end");
        // Snapping is off so that a mark a quarter beat off the grid stays that far off; only the
        // step grid rounds it.
        moved.push_back({PlaceOnGrid(seconds, SnapGrid::Off, 0.0, 0, doc.Clock()), mark.event});
    }
    return PlacedMany(doc.Rewrite(selection, moved), "shifted");
}

MarkEditResult MarkEditor::CopySelection()
{
    if (selection.empty())
        return Refused("no mark selected");
    clipboard.clear();
    // The front of the sorted selection is the earliest mark, so the unsigned differences below
    // can't wrap. Marks at 1000 and 1600 are kept as 0 and 600.
    const uint32_t first = WrittenPosition(doc.Marks()[static_cast<size_t>(selection.front())].time);
    for (int index : selection) {
        const Mark& mark = doc.Marks()[static_cast<size_t>(index)];
        clipboard.push_back({WrittenPosition(mark.time) - first, mark.event});
    }
    return {"ok copied " + std::to_string(clipboard.size()), false, std::nullopt};
}

MarkEditResult MarkEditor::CutSelection()
{
    // The copy comes first because the deletion needs the selection and then replaces it. Its
    // refusal also covers an empty selection.
    const MarkEditResult copied = CopySelection();
    if (!copied.Ok())
        return copied;
    MarkEditResult result = PlacedMany(doc.Rewrite(selection, {}), "cut");
    if (result.Ok())
        Select(-1);
    return result;
}

MarkEditResult MarkEditor::Paste(uint32_t position)
{
    if (clipboard.empty())
        return Refused("nothing copied (copy or cut a selection first)");
    // The paste point is rounded to steps only, whatever grid is chosen, and the other marks keep
    // their distances from it.
    const uint32_t at = PlaceOnGrid(SecondsOf(position), SnapGrid::Off, 0.0, 0, doc.Clock());
    std::vector<Mark> added;
    for (const Mark& mark : clipboard) {
        // The sum is 64-bit so that one beyond the 32-bit range is caught below instead of
        // wrapping to an early position. One mark too far refuses the whole paste.
        const uint64_t time = static_cast<uint64_t>(at) + mark.time;
        if (time > UINT32_MAX || (setup.musicEndBytes > 0 && time >= setup.musicEndBytes))
            return Refused("the pasted marks would reach past the music's end");
        added.push_back({static_cast<uint32_t>(time), mark.event});
    }
    return PlacedMany(doc.Rewrite({}, added), "pasted");
}

MarkEditResult MarkEditor::Add(double seconds, const std::string& event)
{
    const int number = EventOfWord(event);
    if (number < 0)
        return Refused("unknown event '" + event + "'");
    // The event has to be known before the time is, since placing by the peak depends on that
    // event's envelope.
    return Placed(doc.Add(PlacementOf(seconds, number), number));
}

MarkEditResult MarkEditor::Move(int index, double seconds)
{
    // A bad index must not reach Marks(), so the document's Move gets it with a dummy position and
    // its result is reported.
    if (index < 0 || index >= doc.MarkCount())
        return Placed(doc.Move(index, 0));
    return Placed(doc.Move(index, PlacementOf(seconds, doc.Marks()[static_cast<size_t>(index)].event)));
}

MarkEditResult MarkEditor::MoveBySteps(int index, int steps)
{
    if (index < 0 || index >= doc.MarkCount())
        return Placed(doc.Move(index, 0));
    // The chosen grid and peak placing are both passed over here. A move beyond either end stops
    // at the limit, where ShiftSelection would refuse.
    const double seconds = SecondsOf(WrittenPosition(doc.Marks()[static_cast<size_t>(index)].time)) + steps * kStepSeconds;
    return Placed(doc.Move(index, PlaceOnGrid(seconds, SnapGrid::Off, 0.0, setup.musicEndBytes, doc.Clock())));
}

MarkEditResult MarkEditor::MoveByGrid(int index, int divisions)
{
    if (index < 0 || index >= doc.MarkCount())
        return Placed(doc.Move(index, 0));
    if (snap == SnapGrid::Onset) {
        // Divisions count onsets here. Without any onsets the mark's own time comes back.
        const double to = OnsetFrom(SecondsOf(WrittenPosition(doc.Marks()[static_cast<size_t>(index)].time)), onsets, divisions);
        return Placed(doc.Move(index, PlaceAt(to)));
    }
    // With snapping off there is no division to count, so whole beats are used.
    const SnapGrid grid = snap == SnapGrid::Off ? SnapGrid::Beat : snap;
    // From the grid point nearest the mark, so a mark off the grid lands on it.
    const double to = GridPointFrom(SecondsOf(WrittenPosition(doc.Marks()[static_cast<size_t>(index)].time)), grid, Tempo(), divisions);
    return Placed(doc.Move(index, PlaceOnGrid(to, grid, Tempo(), setup.musicEndBytes, doc.Clock())));
}

MarkEditResult MarkEditor::Rewrite(const std::string& text, uint32_t at, const std::string& answer)
{
    const TimelineEdit edit = doc.Rewrite(text, at);
    if (!edit.ok)
        return Refused(edit.error);
    // The caller supplies both the answer and the seek, as no single mark stands for a whole new
    // text.
    return {answer, true, at};
}

MarkEditResult MarkEditor::Delete(int index)
{
    MarkEditResult result = Placed(doc.Delete(index));
    // Clearing follows success only, so a refused delete keeps the selection.
    if (result.Ok())
        Select(-1);
    return result;
}

MarkEditResult MarkEditor::Returned(std::optional<uint32_t> at, const char* what)
{
    if (!at)
        return Refused(std::string("nothing to ") + what);
    // The added 1 lets a mark exactly at the restored position be the one selected.
    Select(doc.MarkBefore(*at + 1));
    return {"ok " + std::string(what) + " pos " + std::to_string(*at) + " marks " + std::to_string(doc.MarkCount()), true,
            at};
}

MarkEditResult MarkEditor::Undo()
{
    return Returned(doc.Undo(), "undo");
}

MarkEditResult MarkEditor::Redo()
{
    return Returned(doc.Redo(), "redo");
}

MarkEditResult MarkEditor::SetSnap(const std::string& word)
{
    // An unknown word leaves the current grid as it was.
    if (!ParseSnapGrid(word, snap))
        return Refused("snap takes 1, 2, 4, onset or off");
    return {"ok snap " + std::string(SnapGridName(snap)), false, std::nullopt};
}

MarkEditResult MarkEditor::Tap(const std::string& event, uint32_t heardPosition)
{
    // Going through Add gives a tap the same snapping and peak placing as a typed placement.
    return Add(SecondsOf(heardPosition), event);
}

MarkEditResult MarkEditor::Save(const std::string& path)
{
    return SaveTo(path.empty() ? DefaultSavePaths(setup.timelinePath) : SavePathsFor(path));
}

MarkEditResult MarkEditor::SaveTo(const TimelineSavePaths& paths)
{
    std::string error;
    if (!saver.Save(doc, paths, error))
        return Refused(error);
    return {"ok saved " + paths.text + " " + paths.marks, false, std::nullopt};
}

void MarkEditor::BindRecordKey(int key, int event)
{
    // Keys 1 to 9 use slots 0 to 8 and other keys are ignored. A number that is no event unbinds
    // the key.
    if (key >= 1 && key <= 9)
        recordKeys[static_cast<size_t>(key - 1)] = IsEventNumber(event) ? event : -1;
}

int MarkEditor::RecordKeyEvent(int key) const
{
    return key >= 1 && key <= 9 ? recordKeys[static_cast<size_t>(key - 1)] : -1;
}

MarkEditResult MarkEditor::TapKey(int key, uint32_t heardPosition)
{
    const int event = RecordKeyEvent(key);
    if (event < 0)
        return Refused("no event on record key " + std::to_string(key));
    // The event number travels as text because Add takes a name or a number.
    return Tap(std::to_string(event), heardPosition);
}
