#pragma once
// studio/: the production played under an author's control: seeks, loops, reloads, marks, overlay, commands.
// The studio: the production played under control. It pauses, steps, seeks, loops a
// range and reloads, and a seek is exact: the production is built again from the
// data (files come from memory) and the steps before the target run undrawn on the
// virtual clock of headless runs, so the frame drawn is the one `kaplo --headless
// --start T` draws first. Drawing goes to the kept frame; presenting it (and the
// overlay above it) is the runner's, and the steps are the main loop's (run/KGL_MainLoop.h).
//
// Seeks are answered at once and done when the studio settles (before the next step,
// the next draw or the next look at the engine): a burst of seeks builds the production once.
//
// The studio owns its parts and wires them: the production (studio/KGL_StudioProduction.h),
// the messages (studio/KGL_StudioMessages.h), the watch on the files (studio/KGL_FileWatch.h),
// the play head with its transport and seeks (studio/KGL_PlayHead.h), the marks played and their
// tempo (studio/KGL_PlayedMarks.h), the loop (studio/KGL_LoopRange.h), the marks editor
// (studio/KGL_MarkAuthoring.h) and what the overlay shows (studio/KGL_OverlayToggles.h).
#include "common/KGL_File.h"
#include "run/KGL_DisplayOptions.h"
#include "studio/KGL_ControlCommand.h"
#include "studio/KGL_FileWatch.h"
#include "studio/KGL_LoopRange.h"
#include "studio/KGL_MarkAuthoring.h"
#include "studio/KGL_Metronome.h"
#include "studio/KGL_MusicTimes.h"
#include "studio/KGL_OverlayToggles.h"
#include "studio/KGL_PlayHead.h"
#include "studio/KGL_PlayedMarks.h"
#include "studio/KGL_StudioGrid.h"
#include "studio/KGL_StudioMessages.h"
#include "studio/KGL_StudioProduction.h"
#include "studio/KGL_StudioStatus.h"
#include "common/KGL_Number.h"  // FormatMusicTime, the one time format
#include "common/KGL_MusicFormat.h"
#include "platform/KGL_FileStamp.h"
#include "studio/KGL_StudioMusic.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class FrameTarget;

struct StudioSetup {
    DisplayOptions display;
    bool studio = false;      // seek, reload and the studio keys; without it only the plain commands
    bool trace = false;       // "step S pos P event E NAME" for the steps played
    bool overlay = false;     // the overlay starts shown
    std::string timelinePath; // a text timeline compiled in place of the production's marks
    std::string openingNote;  // shown the whole session: where the timeline playing comes from
    double beatsPerMinute = 0.0;  // 0: from the text timeline, else none
    int audioOffsetMilliseconds = 0;  // positive: pictures later than the sound
    double startSeconds = 0.0;    // the music time the studio opens at
    std::string screenshotDirectory;  // where a screenshot without a path goes
    int64_t lastStep = -1;        // --steps: the run ends after this step, or at the music's end before
                                  // it; -1: the end of the music holds the studio
};

struct StudioMark {
    uint32_t position;
    int event;
};

class Studio {
public:
    Studio(const StudioSetup& setup, StudioMusic& music, FrameTarget& frame);
    ~Studio();
    Studio(const Studio&) = delete;
    Studio& operator=(const Studio&) = delete;

    // Builds the production, draws the step of the start time; the music starts paused or playing.
    void Start(bool playing);
    // One engine step as the music goes on, drawn; a loop's end seeks back to its start.
    void LiveStep();
    // True while no step may run: paused, or stopped at the end.
    bool Held() const { return head.Held(); }
    // Does the seek asked for last, if any.
    void Settle() { head.Settle(); }
    // True once after a seek or a resume: the steps keep time from the position now.
    bool TakeGridRestart() { return head.TakeGridRestart(); }
    // The transport keeps its own time (a sound card or the clock), not the engine step's.
    bool KeepsOwnTime() const { return head.KeepsOwnTime(); }
    uint32_t MusicPosition() { return head.MusicPosition(); }
    uint32_t BytesPerStep() const { return music.Info().BytesPerStep(); }

    // The studio's operations (the command table's handlers call these).
    void Pause();
    void Play();
    void TogglePause();
    void StepOnce() { head.StepOnce(); }
    // A music time of a command: "" or why it cannot be reached.
    std::string Seek(const MusicTime& time);
    // Exact seek to a music time (clamped to 0..the music's length, or to what a position can hold).
    void SeekTo(double seconds) { head.SeekTo(seconds); }
    // Whole steps from the step on screen (25 a second), the music from that step's own time.
    void SeekBy(double seconds) { head.SeekBy(seconds); }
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
    bool RunComplete() const
    {
        return setup.lastStep >= 0 && (head.ShownStep() >= setup.lastStep || head.Ended());
    }
    // "no unsaved edits", or "unsaved edits, lost": said when the studio is ended from outside.
    std::string UnsavedState() const
    {
        return authoring.Unsaved() ? "unsaved edits, lost" : "no unsaved edits";
    }
    void RequestQuit() { quitRequested = true; }
    bool OverlayShown() const { return toggles.Overlay(); }
    // What the overlay cost one present: its view built, drawn and the GL finished.
    void NoteOverlayDraw(double milliseconds) { toggles.NoteDraw(milliseconds); }
    void ShowOverlay(bool on) { toggles.ShowOverlay(on); }
    bool HelpShown() const { return toggles.Help(); }
    void ShowHelp(bool on) { toggles.ShowHelp(on); }
    bool HistoryShown() const { return toggles.History(); }
    void ShowHistory(bool on) { toggles.ShowHistory(on); }
    bool PanelShown() const { return toggles.Panel(); }
    void ShowPanel(bool on) { toggles.ShowPanel(on); }
    double CurrentSeconds() const { return head.CurrentSeconds(); }
    double LengthSeconds() const { return ::LengthSeconds(music.Info()); }
    // What the overlay shows each frame; textures and heapKilobytes are left 0.
    StudioStatus Status();
    // Status with what the process holds (the production's textures, the heap in use), which
    // takes a walk of the scenes and the allocator's arenas: for the status command, not a frame.
    StudioStatus StatusWithHoldings();
    // "ok step S pos P paused 0|1 time T": where a seek lands (before it is done).
    std::string PositionAnswer() const { return head.PositionAnswer(); }
    std::vector<StudioMark> Marks() const;
    // What each mark playing does as seen: the step it fires on, its effect's peak and end, and
    // whether it lies after the music's end, shares a step or retriggers a running flash.
    std::vector<MarkTiming> MarkTimings() const;
    // What the files say now (the last load, the timeline text) and the notes since.
    std::vector<std::string> CurrentMessages() const;
    const std::deque<std::string>& History() const { return messages.History(); }
    // A note for the author: the overlay and the history.
    void Note(const std::string& text);
    double BeatsPerMinute() const { return played.BeatsPerMinute(); }
    int BeatsPerBar() const { return played.BeatsPerBar(); }
    const TempoMap& Tempo() const { return played.Tempo(); }
    const char* ClockName() { return music.Transport().Name(); }
    // The frame as PNG at path (empty: a name of its own in the screenshot directory; `written`
    // tells which); false with the reason in error.
    bool Screenshot(const std::string& path, std::string& written, std::string& error);

    // The marks editor under the studio (the authoring commands answer through it).
    MarkAuthoring& Authoring() { return authoring; }
    const MarkAuthoring& Authoring() const { return authoring; }
    // The music's analysis (started by the windowed studio, or by `analyze`).
    StudioGrid& Grid() { return grid; }
    const StudioGrid& Grid() const { return grid; }
    // The metronome mixed into what the studio plays (the sound card's, when the app hands it over).
    Metronome& Click() { return *metronome; }
    void UseMetronome(std::shared_ptr<Metronome> shared) { metronome = std::move(shared); }
    // The taps of `tap-tempo` so far.
    TapTempo& Taps() { return taps; }

private:
    uint32_t PolledPosition() const { return head.PolledPosition(); }
    void CompileTimelineText() { played.CompileText(files, messages); }
    uint32_t CurrentStep() const { return head.CurrentStep(); }
    double LatestSeconds() const { return ::LatestSeconds(music.Info()); }
    void AskSeek(uint32_t target, uint64_t musicBytes) { head.AskSeek(target, musicBytes); }
    std::string RebuildKeepingGoodFiles(const std::vector<std::string>& paths, bool everything);

    StudioSetup setup;
    StudioMusic& music;
    FrameTarget& frame;
    FileCache files{StampOf};                // before the production and the messages, which read it
    StudioMessages messages;
    StudioProduction production;
    FileWatch watch;
    PlayHead head;
    PlayedMarks played;
    LoopRange loop;
    MarkAuthoring authoring;
    StudioGrid grid;
    std::shared_ptr<Metronome> metronome = std::make_shared<Metronome>();
    TapTempo taps;
    OverlayToggles toggles;
    bool quitRequested = false;
    int reloads = 0;
    int audioOffset = 0;  // milliseconds, positive: pictures later than the sound
};

