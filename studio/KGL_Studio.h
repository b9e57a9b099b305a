#pragma once
// The studio: the production played under control. It pauses, steps, seeks, loops a
// range and reloads, and a seek is exact: the production is built again from the
// data (files come from memory) and the steps before the target run undrawn on the
// virtual clock of headless runs, so the frame drawn is the one `kaplo --headless
// --start T` draws first. Drawing goes to the kept frame; presenting it (and the
// overlay above it) is the runner's, and the steps are the main loop's (run/KGL_MainLoop.h).
//
// Seeks are answered at once and done when the studio settles (before the next step,
// the next draw or the next look at the engine): a burst of seeks builds the production once.
#include "studio/KGL_ControlCommand.h"
#include "run/KGL_DisplayOptions.h"
#include "authoring/KGL_MarkEditor.h"
#include "common/KGL_File.h"
#include "common/KGL_Messages.h"
#include "common/KGL_Number.h"  // FormatMusicTime and FormatBarBeat, the one time format
#include "common/KGL_MusicFormat.h"
#include "studio/KGL_StudioMusic.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

class FrameTarget;

struct StudioSetup {
    DisplayOptions display;
    bool studio = false;      // seek, reload and the studio keys; without it only the plain commands
    bool trace = false;       // "step S pos P event E NAME" for the steps played
    bool overlay = false;     // the overlay starts shown
    std::string timelinePath; // a text timeline compiled in place of the production's marks
    double beatsPerMinute = 0.0;  // 0: from the text timeline, else none
    int audioOffsetMilliseconds = 0;  // positive: pictures later than the sound
    double startSeconds = 0.0;    // the music time the studio opens at
    std::string screenshotDirectory;  // where a screenshot without a path goes
    int64_t lastStep = -1;        // --steps: the run ends after this step, or at the music's end before
                                  // it; -1: the end of the music holds the studio
};

// What the overlay and `status` show.
struct StudioStatus {
    uint32_t step = 0;          // the engine step of the frame on screen
    uint32_t position = 0;      // the position that step was handed
    uint32_t length = 0;        // the music's length (0 when unknown)
    double bytesPerSecond = 0.0;
    bool paused = false;
    bool ended = false;         // stopped at the end of the music
    double stepsPerSecond = 0.0;
    double drawMilliseconds = 0.0;
    double overlayMilliseconds = 0.0;  // the overlay over a present, the mean of the last ones drawn
    double lastSeekMilliseconds = 0.0;
    int scene = 0;
    int overlayPlane = 0;
    bool stunOnTop = false;
    int lastEvent = -1;         // the event of the last mark fired, -1 before any
    uint32_t lastEventPosition = 0;
    int nextEvent = -1;         // the next mark's event, -1 when every mark has fired
    uint32_t nextPosition = 0;
    bool looping = false;
    double loopStart = 0.0, loopEnd = 0.0;  // seconds, with looping
    bool overlayShown = false;
    int reloads = 0;            // reloads done (a key, a command or a changed file)
    int marks = 0;              // marks in the timeline playing
    int audioOffsetMilliseconds = 0;  // positive: pictures later than the sound
    int messages = 0;           // what the files say now and the notes since (the overlay's list)
    bool unsaved = false;       // marks edited since they were opened or saved
    bool recording = false;     // record mode: the record keys place marks
    int selected = -1;          // the selected mark, -1 for none
    std::string snap;           // the snapping grid: "1", "2", "4" or "off"
    size_t textures = 0;        // GL texture names the production holds
    size_t heapKilobytes = 0;   // the heap in use (malloc's blocks not yet freed), 0 when unknown
};

struct StudioMark {
    uint32_t position;
    int event;
};

// The GL state the production first started from (kept on the attribute stacks and here).
struct GLStartState {
    float modelview[16] = {}, projection[16] = {}, texture[16] = {};
    int matrixMode = 0;
    bool saved = false;
};

class Studio : public MessageListener {
public:
    Studio(const StudioSetup& setup, StudioMusic& music, FrameTarget& frame);
    ~Studio() override;

    // Builds the production, draws the step of the start time; the music starts paused or playing.
    void Start(bool playing);
    // One engine step as the music goes on, drawn; a loop's end seeks back to its start.
    void LiveStep();
    // True while no step may run: paused, or stopped at the end.
    bool Held() const { return paused || ended; }
    // Does the seek asked for last, if any.
    void Settle();
    // True once after a seek or a resume: the steps keep time from the position now.
    bool TakeGridRestart();
    // The transport keeps its own time (a sound card or the clock), not the engine step's.
    bool KeepsOwnTime() const;
    uint32_t MusicPosition();
    uint32_t BytesPerStep() const { return music.Info().BytesPerStep(); }

    // The studio's operations (the command table's handlers call these).
    void Pause();
    void Play();
    void TogglePause();
    void StepOnce();
    // A music time of a command: "" or why it cannot be reached.
    std::string Seek(const MusicTime& time);
    // Exact seek to a music time (clamped to 0..the music's length, or to what a position can hold).
    void SeekTo(double seconds);
    // Whole steps from the step on screen (25 a second), the music from that step's own time.
    void SeekBy(double seconds);
    // The step that fires the next mark (+1), or the mark before the one at the play head (-1);
    // false when there is none.
    bool SeekToMark(int direction);
    void SetLoopStart();
    std::string SetLoopEnd();  // "" or why not
    std::string SetLoop(const MusicTime& start, const MusicTime& end);
    void ClearLoop();
    // The pictures against the sound (positive: later), within the range --audio-offset takes.
    void SetAudioOffset(int milliseconds);
    int AudioOffset() const { return audioOffset; }
    // Reads again the files that changed (all of them with `everything`) and returns to the
    // same position, playing or paused as before; "" or what failed to load.
    std::string Reload(bool everything);
    // Reloads once a watched file changed and then stayed as it is for a look; called every
    // pass, it looks at the files a few times a second.
    void WatchFiles(uint32_t nowMilliseconds);

    bool SeekingAllowed() const { return setup.studio; }
    bool QuitRequested() const { return quitRequested; }
    // A run bounded by --steps has played its last step, or the music ended before it.
    bool RunComplete() const { return setup.lastStep >= 0 && (step >= setup.lastStep || ended); }
    // "no unsaved edits", or "unsaved edits, lost": said when the studio is ended from outside.
    std::string UnsavedState() const { return Unsaved() ? "unsaved edits, lost" : "no unsaved edits"; }
    void RequestQuit() { quitRequested = true; }
    bool OverlayShown() const { return overlayShown; }
    // What the overlay cost one present: its view built, drawn and the GL finished.
    void NoteOverlayDraw(double milliseconds);
    void ShowOverlay(bool on) { overlayShown = on; }
    bool HelpShown() const { return helpShown; }
    void ShowHelp(bool on);
    bool HistoryShown() const { return historyShown; }
    void ShowHistory(bool on);
    double CurrentSeconds() const;
    double LengthSeconds() const;
    // What the overlay shows each frame; textures and heapKilobytes are left 0.
    StudioStatus Status();
    // Status with what the process holds (the production's textures, the heap in use), which
    // takes a walk of the scenes and the allocator's arenas: for the status command, not a frame.
    StudioStatus StatusWithHoldings();
    // "ok step S pos P paused 0|1 time T": where a seek lands (before it is done).
    std::string PositionAnswer() const;
    std::vector<StudioMark> Marks() const;
    // What the files say now (the last load, the timeline text) and the notes since.
    std::vector<std::string> CurrentMessages() const;
    const std::deque<std::string>& History() const { return history; }
    // A note for the author: the overlay and the history.
    void Note(const std::string& text);
    double BeatsPerMinute() const { return beatsPerMinute; }
    int BeatsPerBar() const { return beatsPerBar; }
    const char* ClockName() { return music.Transport().Name(); }
    // The frame as PNG at path (empty: a name of its own in the screenshot directory; `written`
    // tells which); false with the reason in error.
    bool Screenshot(const std::string& path, std::string& written, std::string& error);
    // A loader's message (MessageListener).
    void Heard(const char* text, const char* caption) override;

    // ---- authoring (app/KGL_StudioAuthoring.cpp): each answers its command's line ----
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
    std::string MoveMarkByGrid(int index, int divisions);
    std::string DeleteMark(int index);                    // index -1: the selected mark
    // Selects a mark and shows it; `direction` +1/-1 the one after or before the selected one.
    std::string SelectMark(int index, int direction = 0);
    std::string UndoEdit();
    std::string RedoEdit();
    std::string SetSnap(const std::string& word);  // also "cycle"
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
    bool Unsaved() const { return editing && editor.Modified(); }
    // `quit`: with unsaved edits the first asks (false), the next one quits.
    bool ConfirmQuit();
    bool PanelShown() const { return panelShown; }
    void ShowPanel(bool on);

private:
    void OpenEditor();
    void KeepEditedMarks();
    void PlayTakenMarks();
    void ReconcileEditor();
    std::string Applied(const MarkEditResult& result);
    void SeekToPosition(uint64_t musicBytes);
    int MarkIndexOr(int index) const;
    uint32_t HeardPosition();
    void Rebuild(uint32_t targetStep);
    void RenewProduction();
    void ReplaySteps(uint32_t targetStep);
    void NoteFiredEvent();
    bool RunStep(uint32_t step);
    void DrawFrame();
    void AfterStep(bool ended);
    void CompileTimelineText();
    void Report(const std::string& text);
    void AskSeek(uint32_t target, uint64_t musicBytes);
    void SeekToStepNow(uint32_t target, uint64_t musicBytes);
    void StartTransportAt(uint64_t musicBytes);
    uint64_t BytesOfSeconds(double seconds) const;
    uint32_t CurrentStep() const { return pendingStep ? pendingStep : step; }
    uint32_t PositionOfStep(uint32_t s) const;
    double LatestSeconds() const;
    bool SecondsOf(const MusicTime& time, double& seconds, std::string& error) const;
    std::string RebuildKeepingGoodFiles(const std::vector<std::string>& paths, bool everything);
    void SetCurrentMessages(std::vector<std::string> messages);

    StudioSetup setup;
    StudioMusic& music;
    FrameTarget& frame;
    FileCache files;
    GLStartState startState;
    uint32_t step = 0;
    uint32_t pendingStep = 0;       // a seek asked for and not yet done (0: none)
    uint64_t pendingBytes = 0;
    bool gridRestart = false;
    bool paused = false;
    bool ended = false;
    bool quitRequested = false;
    bool overlayShown = false;
    bool helpShown = false;
    bool historyShown = false;
    bool looping = false;
    double loopStart = 0.0, loopEnd = 0.0;
    bool loopStartSet = false;
    double drawMilliseconds = 0.0;
    double seekMilliseconds = 0.0;
    std::deque<double> recentStepTimes;  // seconds on a steady clock
    std::deque<double> recentOverlayDraws;  // milliseconds
    int lastEvent = -1;
    uint32_t lastEventPosition = 0;
    uint32_t nextWatch = 0;
    std::vector<std::string> watchedChanges;  // changed files seen at the last look, waiting to settle
    std::vector<FileStamp> watchedStamps;
    double beatsPerMinute = 0.0;
    int beatsPerBar = 4;
    std::vector<std::string> buildMessages;    // what the loaders said while the production was built
    std::vector<std::string> loadMessages;     // what they said in the last build
    std::vector<std::string> timelineMessages; // what the text timeline's compiler says now
    std::vector<std::string> notes;            // notes since the last build
    std::map<std::string, std::string> passedOver;  // files playing their last good version, and why
    std::deque<std::string> history;
    int reloads = 0;
    std::vector<uint8_t> goodMarks;  // the marks of the last --timeline text that compiled
    bool haveGoodMarks = false;
    int audioOffset = 0;  // milliseconds, positive: pictures later than the sound
    MarkEditor editor;
    bool editing = false;
    bool recording = false;
    bool takeChanged = false;  // a take placed marks not yet played
    bool quitAsked = false;    // quit was asked once with unsaved edits
    bool panelShown = false;
    int pickedEvent = 0;
};

// The text of `status`: "ok step S pos P paused 0|1" and more "name value" pairs.
std::string StatusAnswer(const StudioStatus& status);
// One line of --trace for a step that fired a mark: "step S pos P event E", then the
// event's name when the event table has one.
void TraceFiredMark(uint32_t step, uint32_t position, int event);
// After a traced run on the sound card: "music ring low water L ms of C ms, ran dry D times"
// (nothing when the ring was not measured).
void TraceMusicRing(const AudioPlayer::RingWatch& watch);
