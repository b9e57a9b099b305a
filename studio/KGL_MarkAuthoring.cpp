/*
 * Answers the studio's mark commands by passing them to one mark editor and carrying the results
 * over to playback. OpenEditor or ReconcileEditor has to open the editor first; methods that need
 * it refuse while `editing` is false. Edits end in Applied, which hands the changed marks to
 * `played` and asks for a seek, or holds them back while a take plays. Selecting, copying and
 * snapping skip Applied because they change no mark.
 */
#include "studio/KGL_MarkAuthoring.h"

#include "studio/KGL_MusicTimes.h"
#include "studio/KGL_PlayHead.h"
#include "studio/KGL_PlayedMarks.h"
#include "studio/KGL_SavePlace.h"
#include "studio/KGL_StudioMessages.h"
#include "studio/KGL_StudioMusic.h"

#include "authoring/KGL_TimelineSave.h"
#include "common/KGL_File.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_Production.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace {
constexpr int kRecordKeys = 9;

std::string Refusal(const std::string& reason)
{
    return "error " + reason;
}

std::string EventName(int number)
{
    const EventInfo* info = FindEvent(number);
    return info ? info->name : std::to_string(number);
}
} // namespace

MarkAuthoring::MarkAuthoring(MarkAuthoringSetup chosen, PlayHead& playHead, StudioMusic& studioMusic, FileCache& cache,
                             PlayedMarks& marks, StudioMessages& told)
    : setup(std::move(chosen)), head(playHead), music(studioMusic), files(cache), played(marks), messages(told)
{
}

// Reads the marks through the file cache and opens the editor on them. If that fails, `editing`
// turns false, the reason is reported, and the record keys and picked event are not set here.
void MarkAuthoring::OpenEditor()
{
    if (!setup.studio)
        return;
    MarkEditorSetup chosen;
    chosen.timelinePath = setup.timelinePath;
    chosen.beatsPerMinute = setup.beatsPerMinute;
    chosen.musicEndBytes = music.Info().readable ? static_cast<uint32_t>(music.Info().lengthBytes) : 0;
    std::vector<uint8_t> marks;
    files.Read(kScriptPath, marks);
    std::string error;
    editing = editor.Open(chosen, marks, error);
    if (!editing) {
        messages.Report("kaplo: the marks cannot be edited: " + error);
        return;
    }
    // The record keys start on the first nine events the marks use; Insert on the first of them.
    std::vector<int> used;
    // Marks using events 5, 3, 5, 7 in that order give `used` 5, 3, 7, bound to keys 1, 2 and 3;
    // keys past the last distinct event are not bound here.
    for (const Mark& mark : editor.Doc().Marks())
        if (std::find(used.begin(), used.end(), mark.event) == used.end() && used.size() < kRecordKeys)
            used.push_back(mark.event);
    for (size_t key = 0; key < used.size(); ++key)
        editor.BindRecordKey(static_cast<int>(key) + 1, used[key]);
    pickedEvent = used.empty() ? EventTable().front().number : used.front();
}

// Applied and PlayTakenMarks call this before they ask for a seek, so the edited marks are already
// in place when the head moves.
void MarkAuthoring::KeepEditedMarks()
{
    played.KeepEdited(editor.MarksFile(), files);
    // Bars count by the edited text when a text gives them (or a rewrite gave the marks one).
    if (!setup.timelinePath.empty() || played.Tempo().Valid())
        played.KeepTempo(editor.Tempo());
}

std::string MarkAuthoring::RewriteText(const std::string& text, const std::string& answer)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    const MarkEditResult result = editor.Rewrite(text, PositionOfStep(music.Info(), head.CurrentStep()), answer);
    // Kept before Applied, which returns early when no mark changed: a rewrite that alters only
    // the tempo would otherwise not reach `played`.
    if (result.Ok())
        played.KeepTempo(editor.Tempo());
    return Applied(result);
}

// Rounds up to a whole step and asks for the one after that count, passing the exact byte position
// along. With 1000 bytes a step, position 2500 gives (2500 + 999) / 1000 = 3 and asks for step 4,
// while 2000 gives 2 and asks for step 3.
void MarkAuthoring::SeekToPosition(uint64_t musicBytes)
{
    const uint64_t bytesPerStep = music.Info().BytesPerStep();
    const uint64_t steps = (musicBytes + bytesPerStep - 1) / bytesPerStep;
    head.AskSeek(static_cast<uint32_t>(steps + 1), musicBytes);
}

// The position at which InsertMark, PasteMarks, Tap and TapKey place marks. The head is settled
// first, then read from its own time or from the polled position, whichever it runs by.
uint32_t MarkAuthoring::HeardPosition()
{
    head.Settle();
    return head.KeepsOwnTime() ? head.MusicPosition() : head.PolledPosition();
}

// The common end of the editing methods. A result without changed marks returns its answer and
// leaves playback alone. Otherwise the marks are kept first and the seek follows, to the editor's
// place or the current step.
std::string MarkAuthoring::Applied(const MarkEditResult& result)
{
    if (!result.marksChanged)
        return result.answer;
    // Taps while a take plays are played when it ends: they lie behind the play head already.
    if (recording && !head.Held()) {
        takeChanged = true;
        return result.answer;
    }
    KeepEditedMarks();
    if (result.seek)
        SeekToPosition(*result.seek);
    else
        head.AskSeek(head.CurrentStep(), head.KeepsOwnTime() ? head.MusicPosition() : PositionOfStep(music.Info(), head.CurrentStep()));
    quitAsked = false;
    return result.answer;
}

void MarkAuthoring::PlayTakenMarks()
{
    if (!takeChanged)
        return;
    takeChanged = false;
    KeepEditedMarks();
    head.AskSeek(head.CurrentStep(), head.KeepsOwnTime() ? head.MusicPosition() : PositionOfStep(music.Info(), head.CurrentStep()));
}

int MarkAuthoring::MarkIndexOr(int index) const
{
    return index >= 0 ? index : editor.Selected();
}

std::string MarkAuthoring::ListMarks() const
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    std::string answer;
    for (const std::string& line : editor.List())
        answer += line + "\n";
    return answer + "ok";
}

std::string MarkAuthoring::AddMark(const MusicTime& time, const std::string& event)
{
    double seconds = 0.0;
    std::string error;
    if (!editing)
        return Refusal("the marks cannot be edited");
    if (!played.SecondsOf(time, seconds, error))
        return Refusal(error);
    return Applied(editor.Add(seconds, event));
}

std::string MarkAuthoring::InsertMark()
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    return Applied(editor.Add(static_cast<double>(HeardPosition()) / music.Info().BytesPerSecond(),
                              std::to_string(pickedEvent)));
}

std::string MarkAuthoring::MoveMark(int index, const MusicTime& time)
{
    double seconds = 0.0;
    std::string error;
    if (!editing)
        return Refusal("the marks cannot be edited");
    if (!played.SecondsOf(time, seconds, error))
        return Refusal(error);
    return Applied(editor.Move(index, seconds));
}

// Steps, grid divisions and bars share this path. Several selected marks move together through
// ShiftSelection; a single one is resolved by MarkIndexOr, whose result must not be negative
// before anything moves.
std::string MarkAuthoring::Shifted(int index, int amount, ShiftUnit unit)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    if (MarkIndexOr(index) < 0)
        return Refusal("no mark selected");
    if (SeveralSelected(index))
        return Applied(editor.ShiftSelection(amount, unit));
    if (unit == ShiftUnit::Steps)
        return Applied(editor.MoveBySteps(MarkIndexOr(index), amount));
    if (unit == ShiftUnit::Beats)
        return Applied(editor.MoveByGrid(MarkIndexOr(index), amount));
    // Bars for one mark also go through ShiftSelection, which takes no index, so a given index has
    // to be selected first. The selection therefore changes along with the move.
    if (index >= 0)
        editor.Select(index);
    return Applied(editor.ShiftSelection(amount, unit));
}

std::string MarkAuthoring::MoveMarkBySteps(int index, int steps)
{
    return Shifted(index, steps, ShiftUnit::Steps);
}

std::string MarkAuthoring::MoveMarkByGrid(int index, int divisions)
{
    return Shifted(index, divisions, ShiftUnit::Beats);
}

std::string MarkAuthoring::MoveMarkByBars(int index, int bars)
{
    return Shifted(index, bars, ShiftUnit::Bars);
}

std::string MarkAuthoring::DeleteMark(int index)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    if (MarkIndexOr(index) < 0)
        return Refusal("no mark selected");
    if (SeveralSelected(index))
        return Applied(editor.DeleteSelection());
    return Applied(editor.Delete(MarkIndexOr(index)));
}

namespace {
// The count comes first, then the indices: marks 2 and 5 selected read "ok selected 2 2 5".
std::string SelectionAnswer(const MarkEditor& editor)
{
    std::string answer = "ok selected " + std::to_string(editor.Selection().size());
    for (int index : editor.Selection())
        answer += " " + std::to_string(index);
    return answer;
}
} // namespace

std::string MarkAuthoring::ToggleSelected(int index)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    if (index < 0 || index >= editor.Doc().MarkCount())
        return Refusal("no mark " + std::to_string(index));
    editor.ToggleSelected(index);
    return SelectionAnswer(editor);
}

std::string MarkAuthoring::SelectRange(int first, int last)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    if (!editor.SelectIndices(first, last))
        return Refusal("a range of marks from 0 to " + std::to_string(editor.Doc().MarkCount() - 1));
    return SelectionAnswer(editor);
}

std::string MarkAuthoring::SelectBetween(double fromSeconds, double toSeconds)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    const double bytesPerSecond = music.Info().BytesPerSecond();
    // Clamped to what 32 bits hold before the cast, because converting a negative or too large
    // double to uint32_t is undefined. At 176400 bytes a second, 1.5 s becomes 264600 and -1 s
    // becomes 0.
    auto position = [&](double seconds) {
        return static_cast<uint32_t>(std::clamp(seconds * bytesPerSecond, 0.0, 4294967295.0));
    };
    editor.SelectBetween(position(fromSeconds), position(toSeconds));
    return SelectionAnswer(editor);
}

std::string MarkAuthoring::SelectNone()
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    editor.Select(-1);
    return SelectionAnswer(editor);
}

std::string MarkAuthoring::CopyMarks()
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    return editor.CopySelection().answer;
}

std::string MarkAuthoring::CutMarks()
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    return Applied(editor.CutSelection());
}

std::string MarkAuthoring::PasteMarks()
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    return Applied(editor.Paste(HeardPosition()));
}

std::string MarkAuthoring::SetSnapPeak(const std::string& word)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    return editor.SetSnapPeak(word).answer;
}

// With `direction` 0 the index is used as given; otherwise it is replaced by a neighbour of the
// selected mark or of the play head.
std::string MarkAuthoring::SelectMark(int index, int direction)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    const int count = editor.Doc().MarkCount();
    if (direction != 0) {
        // From the selected mark, or without one from the play head.
        int from = editor.Selected();
        if (from < 0) {
            const uint32_t at = PositionOfStep(music.Info(), head.CurrentStep());
            // Searching from `at + 1` counts a mark exactly at the play head too. With marks at
            // 100, 200 and 300 and the head at 200 it finds index 1; `from` then becomes 0 going
            // forward or 2 going back, so one step either way lands on that mark. With the head at
            // 250, forward reaches index 2 and back index 1.
            from = editor.Doc().MarkBefore(at + 1);
            if (direction > 0 && from >= 0 && WrittenPosition(editor.Doc().Marks()[static_cast<size_t>(from)].time) == at)
                from -= 1;
            from = direction > 0 ? from : from + 1;
        }
        index = std::clamp(from + direction, 0, count - 1);
    }
    if (index < 0 || index >= count)
        return Refusal(count == 0 ? "there are no marks" : "no mark " + std::to_string(index) + " (0 to " +
                                                               std::to_string(count - 1) + ")");
    editor.Select(index);
    // Shown on the step it fires on.
    const MarkTiming timing = editor.Timings()[static_cast<size_t>(index)];
    SeekToPosition(StepPosition(timing.fireStep, music.Info().BytesPerStep()));
    return "ok mark " + editor.Doc().ListLine(index, editor.Tempo());
}

std::string MarkAuthoring::UndoEdit()
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    return Applied(editor.Undo());
}

std::string MarkAuthoring::RedoEdit()
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    return Applied(editor.Redo());
}

std::string MarkAuthoring::SetSnap(const std::string& word)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    if (word != "cycle")
        return editor.SetSnap(word).answer;
    static const char* const kOrder[] = {"off", "1", "2", "4"};
    const std::string now = SnapGridName(editor.Snap());
    size_t at = 0;
    while (at < 4 && now != kOrder[at])
        ++at;
    // The last name wraps to the first: "4" is at 3 and gives "off". A grid name not in the list
    // leaves `at` at 4, and 5 % 4 = 1 picks "1".
    return editor.SetSnap(kOrder[(at + 1) % 4]).answer;
}

std::string MarkAuthoring::Tap(const std::string& event)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    return Applied(editor.Tap(event, HeardPosition()));
}

std::string MarkAuthoring::TapKey(int key)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    if (!recording)
        return Refusal("record mode is off (R turns it on)");
    return Applied(editor.TapKey(key, HeardPosition()));
}

// Only a change from off to on begins a take and only a change from on to off ends it, so a
// repeated command does not restart one. Ending it brings the held-back taps into playback.
std::string MarkAuthoring::SetRecording(bool on)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    if (on && !recording)
        editor.BeginTake();
    if (!on && recording) {
        editor.EndTake();
        recording = false;
        PlayTakenMarks();
    }
    recording = on;
    return std::string("ok record ") + (on ? "on" : "off");
}

std::string MarkAuthoring::BindRecordKey(int key, const std::string& event)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    const int number = EventOfWord(event);
    if (number < 0)
        return Refusal("unknown event " + Quoted(event));
    editor.BindRecordKey(key, number);
    return "ok key " + std::to_string(key) + " " + EventName(number);
}

// Works without an open editor. A word that names an event outright wins over the search, and of
// several matches the first is taken; InsertMark uses the result.
std::string MarkAuthoring::PickEvent(const std::string& query)
{
    const int number = EventOfWord(query);
    if (number >= 0) {
        pickedEvent = number;
        return "ok pick " + EventName(number);
    }
    const std::vector<const EventInfo*> found = PickEvents(query);
    if (found.empty())
        return Refusal("no event matches " + Quoted(query));
    pickedEvent = found.front()->number;
    return "ok pick " + EventName(pickedEvent);
}

std::string MarkAuthoring::SaveMarks(const std::string& path)
{
    if (!editing)
        return Refusal("the marks cannot be edited");
    const SaveTarget target =
        path.empty() ? DefaultSaveTarget(SaveSituationHere(setup.timelinePath)) : SaveTarget{SavePathsFor(path), false};
    const TimelineSavePaths& paths = target.paths;
    std::error_code code;
    if (target.inUserFolder)
        std::filesystem::create_directories(std::filesystem::path(paths.text).parent_path(), code);
    const MarkEditResult result = editor.SaveTo(paths);
    if (!result.Ok()) {
        // Cuts the six characters of "error " so the note shows only the reason; the full answer
        // still goes back.
        messages.Note(result.answer.substr(6));
        return result.answer;
    }
    // The studio's own save is no change to reload: the watched text counts as read as saved.
    if (!setup.timelinePath.empty() && std::filesystem::equivalent(paths.text, setup.timelinePath, code) && !code) {
        // The comparison above is between the files themselves, not the spelling of their paths,
        // so it comes after the save. Reading the text back gives the cache the bytes as written.
        std::vector<uint8_t> text;
        if (ReadWholeFile(setup.timelinePath.c_str(), text))
            files.Keep(setup.timelinePath, std::move(text));
    }
    quitAsked = false;
    const std::string where = target.inUserFolder && setup.timelinePath.empty()
                                  ? " (the production's folder cannot keep it: the studio opens it from there next time)"
                                  : "";
    messages.Note("saved " + paths.text + where);
    return result.answer + where;
}

// With unsaved edits the first call warns and returns false and the next returns true; a save in
// between starts this over.
bool MarkAuthoring::ConfirmQuit()
{
    if (!Unsaved() || quitAsked)
        return true;
    quitAsked = true;
    messages.Report("unsaved edits: Escape or closing the window again quits without them, Ctrl+S saves them");
    return false;
}

void MarkAuthoring::ReconcileEditor()
{
    if (!setup.studio)
        return;
    if (Unsaved()) {
        KeepEditedMarks();
        messages.Note("unsaved edits: the marks being edited play on");
        return;
    }
    std::vector<uint8_t> marks;
    files.Read(kScriptPath, marks);
    // Opening again would rebind the record keys and reset the picked event, so it happens only
    // when the bytes differ or no editor is open.
    if (!editing || marks != editor.MarksFile())
        OpenEditor();
}
