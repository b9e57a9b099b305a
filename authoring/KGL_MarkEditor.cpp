#include "authoring/KGL_MarkEditor.h"

#include "common/KGL_File.h"
#include "common/KGL_MusicFormat.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

namespace {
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
    selected = -1;
    if (setup.timelinePath.empty())
        return doc.OpenMarks(ParseMarks(marksFile).marks, setup.beatsPerMinute, error);
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(setup.timelinePath.c_str(), bytes)) {
        error = setup.timelinePath + ": cannot read the timeline";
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
    return setup.beatsPerMinute > 0.0 ? TempoMap(setup.beatsPerMinute, BeatsPerBar()) : doc.Clock().Tempo();
}

uint32_t MarkEditor::PlaceAt(double seconds) const
{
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
    for (int i = 0; i < doc.MarkCount(); ++i)
        lines.push_back(doc.ListLine(i, Tempo()));
    return lines;
}

MarkEditResult MarkEditor::Placed(const TimelineEdit& edit)
{
    if (!edit.ok)
        return Refused(edit.error);
    selected = edit.index;
    const std::string what = edit.index >= 0 ? "mark " + doc.ListLine(edit.index, Tempo())
                                             : "marks " + std::to_string(doc.MarkCount());
    return {"ok " + what, true, edit.position};
}

MarkEditResult MarkEditor::Add(double seconds, const std::string& event)
{
    const int number = EventOfWord(event);
    if (number < 0)
        return Refused("unknown event '" + event + "'");
    return Placed(doc.Add(PlaceAt(seconds), number));
}

MarkEditResult MarkEditor::Move(int index, double seconds)
{
    return Placed(doc.Move(index, PlaceAt(seconds)));
}

MarkEditResult MarkEditor::MoveBySteps(int index, int steps)
{
    if (index < 0 || index >= doc.MarkCount())
        return Placed(doc.Move(index, 0));
    const double seconds = SecondsOf(WrittenPosition(doc.Marks()[static_cast<size_t>(index)].time)) + steps * kStepSeconds;
    return Placed(doc.Move(index, PlaceOnGrid(seconds, SnapGrid::Off, 0.0, setup.musicEndBytes, doc.Clock())));
}

MarkEditResult MarkEditor::MoveByGrid(int index, int divisions)
{
    if (index < 0 || index >= doc.MarkCount())
        return Placed(doc.Move(index, 0));
    if (snap == SnapGrid::Onset) {
        const double to = OnsetFrom(SecondsOf(WrittenPosition(doc.Marks()[static_cast<size_t>(index)].time)), onsets, divisions);
        return Placed(doc.Move(index, PlaceAt(to)));
    }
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
    return {answer, true, at};
}

MarkEditResult MarkEditor::Delete(int index)
{
    MarkEditResult result = Placed(doc.Delete(index));
    if (result.Ok())
        selected = -1;
    return result;
}

MarkEditResult MarkEditor::Returned(std::optional<uint32_t> at, const char* what)
{
    if (!at)
        return Refused(std::string("nothing to ") + what);
    selected = doc.MarkBefore(*at + 1);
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
    if (!ParseSnapGrid(word, snap))
        return Refused("snap takes 1, 2, 4, onset or off");
    return {"ok snap " + std::string(SnapGridName(snap)), false, std::nullopt};
}

MarkEditResult MarkEditor::Tap(const std::string& event, uint32_t heardPosition)
{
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
    return Tap(std::to_string(event), heardPosition);
}
