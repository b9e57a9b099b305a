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

double MarkEditor::SecondsOf(uint32_t position) const
{
    return static_cast<double>(position) / doc.Clock().BytesPerSecond();
}

std::vector<std::string> MarkEditor::List() const
{
    std::vector<std::string> lines;
    for (int i = 0; i < doc.MarkCount(); ++i)
        lines.push_back(doc.ListLine(i, BeatsPerMinute(), BeatsPerBar()));
    return lines;
}

MarkEditResult MarkEditor::Placed(const TimelineEdit& edit)
{
    if (!edit.ok)
        return Refused(edit.error);
    selected = edit.index;
    const std::string what = edit.index >= 0 ? "mark " + doc.ListLine(edit.index, BeatsPerMinute(), BeatsPerBar())
                                             : "marks " + std::to_string(doc.MarkCount());
    return {"ok " + what, true, edit.position};
}

MarkEditResult MarkEditor::Add(double seconds, const std::string& event)
{
    const int number = EventOfWord(event);
    if (number < 0)
        return Refused("unknown event '" + event + "'");
    return Placed(doc.Add(PlaceOnGrid(seconds, snap, BeatsPerMinute(), setup.musicEndBytes, doc.Clock()), number));
}

MarkEditResult MarkEditor::Move(int index, double seconds)
{
    return Placed(doc.Move(index, PlaceOnGrid(seconds, snap, BeatsPerMinute(), setup.musicEndBytes, doc.Clock())));
}

MarkEditResult MarkEditor::MoveBySteps(int index, int steps)
{
    if (index < 0 || index >= doc.MarkCount())
        return Placed(doc.Move(index, 0));
    const double seconds = SecondsOf(doc.Marks()[static_cast<size_t>(index)].time) + steps * kStepSeconds;
    return Placed(doc.Move(index, PlaceOnGrid(seconds, SnapGrid::Off, 0.0, setup.musicEndBytes, doc.Clock())));
}

MarkEditResult MarkEditor::MoveByGrid(int index, int divisions)
{
    if (index < 0 || index >= doc.MarkCount())
        return Placed(doc.Move(index, 0));
    const SnapGrid grid = snap == SnapGrid::Off ? SnapGrid::Beat : snap;
    const double unit = GridSeconds(grid, BeatsPerMinute());
    // From the grid point nearest the mark, so a mark off the grid lands on it.
    const double from = std::round(SecondsOf(doc.Marks()[static_cast<size_t>(index)].time) / unit) * unit;
    return Placed(doc.Move(index, PlaceOnGrid(from + divisions * unit, grid, BeatsPerMinute(), setup.musicEndBytes,
                                              doc.Clock())));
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
        return Refused("snap takes 1, 2, 4 or off");
    return {"ok snap " + std::string(SnapGridName(snap)), false, std::nullopt};
}

MarkEditResult MarkEditor::Tap(const std::string& event, uint32_t heardPosition)
{
    return Add(SecondsOf(heardPosition), event);
}

MarkEditResult MarkEditor::Save(const std::string& path)
{
    const TimelineSavePaths paths = path.empty() ? DefaultSavePaths(setup.timelinePath) : SavePathsFor(path);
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
