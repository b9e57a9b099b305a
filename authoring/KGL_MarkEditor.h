#pragma once
// The studio's authoring operations in one place, each answering the line a control command
// answers ("ok ..." or "error <reason>") and saying what the studio must do next: play the
// edited marks (MarksFile(), rebuilt the way a seek rebuilds) and where to put the play head.
// Keys and control lines call the same methods. Placements snap to the chosen grid.
#include "authoring/KGL_Snap.h"
#include "authoring/KGL_TimelineDoc.h"
#include "authoring/KGL_TimelineSave.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_MarkTiming.h"

#include <array>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct MarkEditResult {
    std::string answer;             // "ok ..." or "error ..."
    bool marksChanged = false;      // the marks playing must become MarksFile()
    std::optional<uint32_t> seek;   // the position (bytes of decoded music) to show: the step a placed mark fires on
    bool Ok() const { return answer.rfind("ok", 0) == 0; }
};

struct MarkEditorSetup {
    std::string timelinePath;     // the --timeline text; empty: the marks file is the source
    double beatsPerMinute = 0.0;  // --bpm; 0: the text's tempo line (120 without one)
    uint32_t musicEndBytes = 0;   // the decoded music's length; 0: unknown
};

// What a selection moves by.
enum class ShiftUnit { Steps, Beats, Bars };

// The event picker's list: the event table's rows whose name holds every word of the query
// (any case), names beginning with the query first, then in the table's order. An empty
// query lists every row.
std::vector<const EventInfo*> PickEvents(const std::string& query);

class MarkEditor {
public:
    MarkEditor() = default;
    virtual ~MarkEditor() = default;

    // Opens the --timeline text, or without one the marks file's bytes (written out as a new
    // text that saves to timeline.txt beside the production). False with the reason.
    bool Open(const MarkEditorSetup& setup, std::span<const uint8_t> marksFile, std::string& error);

    const TimelineDoc& Doc() const { return doc; }
    std::vector<uint8_t> MarksFile() const { return doc.MarksFile(); }
    bool Modified() const { return doc.Modified(); }
    double BeatsPerMinute() const { return setup.beatsPerMinute > 0.0 ? setup.beatsPerMinute : doc.Clock().beatsPerMinute; }
    int BeatsPerBar() const { return doc.Clock().beatsPerBar; }
    // The tempo map of --bpm (one tempo from 0), else the text's.
    TempoMap Tempo() const;
    SnapGrid Snap() const { return snap; }
    // The mark edits act on: the one clicked or placed last, -1 for none.
    int Selected() const { return selected; }
    // Every mark selected, in time order (the selected one among them).
    const std::vector<int>& Selection() const { return selection; }
    bool IsSelected(int index) const;
    // One mark alone (-1: none).
    void Select(int index);
    // A shift-click: the mark joins the selection, or leaves it when it was in it.
    void ToggleSelected(int index);
    // `mark select A..B`: the marks from index A to B (either order); false when one is no mark.
    bool SelectIndices(int first, int last);
    // A drag over the strip: the marks from `from` to `to` (positions, either order); the count.
    int SelectBetween(uint32_t from, uint32_t to);

    // What each mark does as seen: the step it fires on, its peak and end, and the warnings.
    std::vector<MarkTiming> Timings() const;
    const EventEnvelope& Envelope(int event) const;
    // What each event does over time, in place of the engine's envelopes (a test's own).
    void SetEnvelopes(EnvelopeLookup envelopes) { envelopeOf = std::move(envelopes); }
    // Placing by the peak: a placement puts the event's peak on the grid point, the mark itself
    // the envelope's rise before it (on the step grid).
    bool SnapPeak() const { return snapPeak; }
    MarkEditResult SetSnapPeak(const std::string& word);  // "on", "off" or "toggle"

    // `marks`: one line a mark, "INDEX m:ss.mmm BAR.BEAT NAME" (the caller ends with "ok"), then
    // what it will not do as written: " (after the music's end)", " (fires on step S)" for a
    // mark pushed off its step, " (ignored: its plane is running)" for a flash.
    std::vector<std::string> List() const;
    // `mark add SECONDS EVENT` / the insert key: EVENT a name or number, the time snapped.
    MarkEditResult Add(double seconds, const std::string& event);
    // `mark move INDEX SECONDS` / a drag: the time snapped.
    MarkEditResult Move(int index, double seconds);
    // The move keys: by whole steps (40 ms), or by grid divisions (whole beats with snapping off).
    MarkEditResult MoveBySteps(int index, int steps);
    MarkEditResult MoveByGrid(int index, int divisions);
    // The text replaced as one undo step (the play head stays at `at`), answering `answer`.
    MarkEditResult Rewrite(const std::string& text, uint32_t at, const std::string& answer);
    // `mark delete INDEX` / Delete.
    MarkEditResult Delete(int index);
    // The selection, each as one undo step: deleted; moved by whole steps, beats or bars;
    // copied (the marks stay); cut (copied, then deleted).
    MarkEditResult DeleteSelection();
    MarkEditResult ShiftSelection(int amount, ShiftUnit unit);
    MarkEditResult CopySelection();
    MarkEditResult CutSelection();
    // The marks copied last, the first of them at `position` and the rest as far after it as
    // they were; they become the selection.
    MarkEditResult Paste(uint32_t position);
    size_t ClipboardSize() const { return clipboard.size(); }
    // Undo and redo select the last mark at or before the position the play head returns to.
    MarkEditResult Undo();
    MarkEditResult Redo();
    // The music's onsets (times in order) that `snap onset` places on.
    void UseOnsets(std::vector<double> times) { onsets = std::move(times); }
    bool HasOnsets() const { return !onsets.empty(); }
    // `snap 1|2|4|onset|off`.
    MarkEditResult SetSnap(const std::string& word);
    // Record mode: the taps between these two are one undo step.
    void BeginTake() { doc.BeginTake(); }
    void EndTake() { doc.EndTake(); }
    // `tap EVENT` / a record key: a mark at the position being heard, snapped to the grid.
    MarkEditResult Tap(const std::string& event, uint32_t heardPosition);
    // The record keys 1..9 (as the marks panel binds them): the event of a key, -1 when unbound.
    void BindRecordKey(int key, int event);
    int RecordKeyEvent(int key) const;
    // A record key pressed: a tap of its event.
    MarkEditResult TapKey(int key, uint32_t heardPosition);
    // `save [PATH]` / Ctrl+S: the default paths, or PATH with its marks beside it (PATH.bin).
    MarkEditResult Save(const std::string& path = "");
    // The same to the given paths.
    MarkEditResult SaveTo(const TimelineSavePaths& paths);

private:
    double SecondsOf(uint32_t position) const;
    // Where a placement at `seconds` lands with the snapping chosen.
    uint32_t PlaceAt(double seconds) const;
    MarkEditResult Placed(const TimelineEdit& edit);
    MarkEditResult PlacedMany(const TimelineEdit& edit, const char* what);
    // "; fires on step S, later than written ..." or "; ignored ..." for a placed mark that will
    // not do as written; "" for one that will.
    std::string WarningOf(int index) const;
    // The mark's position for a placement at `seconds`: snapped, and by the peak when asked.
    uint32_t PlacementOf(double seconds, int event) const;
    // The position of the step the mark at `index` fires on.
    uint32_t FiringPosition(int index) const;
    MarkEditResult Returned(std::optional<uint32_t> at, const char* what);

    MarkEditorSetup setup;
    TimelineDoc doc;
    TimelineSaver saver;
    SnapGrid snap = SnapGrid::Off;
    std::vector<double> onsets;
    int selected = -1;
    std::vector<int> selection;
    bool snapPeak = false;
    EnvelopeLookup envelopeOf;
    std::vector<Mark> clipboard;  // times from the first mark copied
    std::array<int, 9> recordKeys{-1, -1, -1, -1, -1, -1, -1, -1, -1};
};
