#pragma once
// The studio's authoring: the marks editor (authoring/KGL_MarkEditor.h) under the studio. An
// edit plays at once: the edited marks replace the production's marks file in the file cache
// and the production is built again at the edit's position, the way a seek builds it, so the
// frame shown is the one a headless run of the saved timeline draws there first.
#include "authoring/KGL_MarkEditor.h"
#include "studio/KGL_ControlCommand.h"

#include <cstdint>
#include <string>

class FileCache;
class PlayHead;
class PlayedMarks;
class StudioMessages;
class StudioMusic;

struct MarkAuthoringSetup {
    bool studio = false;       // the marks are edited only in the studio
    std::string timelinePath;  // the text timeline playing, "" for the marks file
    double beatsPerMinute = 0.0;  // --bpm, 0 for the timeline's tempo
};

class MarkAuthoring {
public:
    MarkAuthoring(MarkAuthoringSetup setup, PlayHead& head, StudioMusic& music, FileCache& files, PlayedMarks& played,
                  StudioMessages& messages);

    // Opens the editor on the marks playing (the studio only); says why when they cannot be edited.
    void OpenEditor();
    // After a reload: unsaved edits play on over what the files say; otherwise marks changed on
    // disk open the editor again on them.
    void ReconcileEditor();
    // The marks a take placed while it played are played now (on a pause and at a take's end).
    void PlayTakenMarks();

    // Each of these answers its command's line.
    // False when the marks cannot be edited (not a studio, or a timeline that did not open).
    bool Editing() const { return editing; }
    const MarkEditor& Editor() const { return editor; }
    // `marks`: one line a mark, then "ok".
    std::string ListMarks() const;
    std::string AddMark(const MusicTime& time, const std::string& event);
    // A mark at the play head for the picked event.
    std::string InsertMark();
    std::string MoveMark(int index, const MusicTime& time);
    std::string MoveMarkBySteps(int index, int steps);   // index -1: the selected mark
    std::string MoveMarkByGrid(int index, int divisions);  // several selected: by whole beats
    std::string MoveMarkByBars(int index, int bars);
    std::string DeleteMark(int index);                    // index -1: the selection
    // The selection: a mark joins or leaves it; a range of indices; the marks between two times
    // (a drag over the strip); none.
    std::string ToggleSelected(int index);
    std::string SelectRange(int first, int last);
    std::string SelectBetween(double fromSeconds, double toSeconds);
    std::string SelectNone();
    // The selection copied or cut; the marks copied last pasted at the play head.
    std::string CopyMarks();
    std::string CutMarks();
    std::string PasteMarks();
    std::string SetSnapPeak(const std::string& word);
    // Selects a mark and shows it; `direction` +1/-1 the one after or before the selected one.
    std::string SelectMark(int index, int direction = 0);
    std::string UndoEdit();
    std::string RedoEdit();
    std::string SetSnap(const std::string& word);  // also "cycle"
    // The music's onsets for `snap onset`.
    void UseOnsets(std::vector<double> times) { editor.UseOnsets(std::move(times)); }
    // A mark for the event at the position being heard (a record key: its bound event).
    std::string Tap(const std::string& event);
    std::string TapKey(int key);
    std::string SetRecording(bool on);
    bool Recording() const { return recording; }
    std::string BindRecordKey(int key, const std::string& event);
    // The event Insert places (the picker's choice).
    int PickedEvent() const { return pickedEvent; }
    std::string PickEvent(const std::string& query);
    std::string SaveMarks(const std::string& path);
    // The timeline's text replaced as one undo step, the play head kept; answers `answer`.
    std::string RewriteText(const std::string& text, const std::string& answer);
    bool Unsaved() const { return editing && editor.Modified(); }
    // `quit`: with unsaved edits the first asks (false), the next one quits.
    bool ConfirmQuit();

private:
    void KeepEditedMarks();
    std::string Applied(const MarkEditResult& result);
    void SeekToPosition(uint64_t musicBytes);
    int MarkIndexOr(int index) const;
    bool SeveralSelected(int index) const { return index < 0 && editor.Selection().size() > 1; }
    std::string Shifted(int index, int amount, ShiftUnit unit);
    uint32_t HeardPosition();

    MarkAuthoringSetup setup;
    PlayHead& head;
    StudioMusic& music;
    FileCache& files;
    PlayedMarks& played;
    StudioMessages& messages;
    MarkEditor editor;
    bool editing = false;
    bool recording = false;
    bool takeChanged = false;  // a take placed marks not yet played
    bool quitAsked = false;    // quit was asked once with unsaved edits
    int pickedEvent = 0;
};
