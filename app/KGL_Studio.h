#pragma once
// The studio: the production played under control. It pauses, steps, seeks, loops a
// range and reloads, and a seek is exact: the production is built again from the
// data (files come from memory) and the steps before the target run undrawn on the
// virtual clock of headless runs, so the frame drawn is the one `kaplo --headless
// --start T` draws first. Drawing goes to the kept frame; presenting it (and the
// overlay above it) is the runner's.
#include "app/KGL_ControlCommand.h"
#include "app/KGL_DisplayOptions.h"
#include "common/KGL_File.h"
#include "platform/KGL_StudioMusic.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class FrameTarget;

struct StudioSetup {
    DisplayOptions display;
    bool studio = false;      // seek, reload and the studio keys; without it only the plain commands
    bool trace = false;       // "step S pos P event E" for the steps played
    bool overlay = false;     // the overlay starts shown
    std::string timelinePath; // a text timeline compiled in place of the production's marks
    double beatsPerMinute = 0.0;  // 0: from the text timeline, else none
    int audioOffsetMilliseconds = 0;  // positive: pictures later than the sound
};

// What the overlay and `status` show.
struct StudioStatus {
    uint32_t step = 0;          // the engine step of the frame on screen
    uint32_t position = 0;      // the position that step was handed
    uint32_t length = 0;        // the music's length (0 when unknown)
    bool paused = false;
    bool ended = false;         // stopped at the end of the music
    double stepsPerSecond = 0.0;
    double drawMilliseconds = 0.0;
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
};

struct StudioMark {
    uint32_t position;
    int event;
};

class Studio {
public:
    Studio(const StudioSetup& setup, StudioMusic& music, FrameTarget& frame);
    virtual ~Studio();

    // Builds the production and draws its first step; the music starts paused or playing.
    void Start(bool playing);
    // Runs one engine step when 40 ms have passed (playing only); true when a frame was drawn.
    bool Tick(uint32_t nowMilliseconds);
    // Executes one control command; the answer line ("ok ..." or "error ...").
    std::string Execute(const ControlCommand& command);

    // The studio's operations (keys, strip and commands call these).
    void Pause();
    void Play();
    void TogglePause();
    void StepOnce();
    // Exact seek to a music time (clamped to 0..the music's length).
    void SeekTo(double seconds);
    // Whole steps from the step on screen (25 a second), the music from that step's own time.
    void SeekBy(double seconds);
    void SeekToMark(int direction);  // -1: the previous mark, +1: the next
    void SetLoopStart();
    void SetLoopEnd();
    void ClearLoop();
    // Moves the pictures against the sound by `milliseconds` more (positive: later),
    // within the range --audio-offset takes.
    void AdjustAudioOffset(int milliseconds);
    int AudioOffset() const { return audioOffset; }
    // Reads again the files that changed (all of them with `everything`) and returns to the
    // same position, playing or paused as before.
    void Reload(bool everything);
    // Reloads when a watched file changed; called every pass, it looks at the files a few times a second.
    void WatchFiles(uint32_t nowMilliseconds);

    bool SeekingAllowed() const { return setup.studio; }
    bool QuitRequested() const { return quitRequested; }
    // "no unsaved edits", or "N unsaved edits": said when the studio is ended from outside.
    std::string UnsavedState() const
    {
        return unsavedEdits == 0 ? "no unsaved edits" : std::to_string(unsavedEdits) + " unsaved edits";
    }
    void RequestQuit() { quitRequested = true; }
    bool OverlayShown() const { return overlayShown; }
    void ShowOverlay(bool on) { overlayShown = on; }
    double CurrentSeconds() const;
    double LengthSeconds() const;
    StudioStatus Status() const;
    std::vector<StudioMark> Marks() const;
    const std::deque<std::string>& Messages() const { return messages; }
    void AddMessage(const std::string& text);
    double BeatsPerMinute() const { return beatsPerMinute; }
    int BeatsPerBar() const { return beatsPerBar; }
    const char* ClockName() { return music.Transport().Name(); }
    bool Screenshot(const std::string& path, std::string& error);

private:
    void Rebuild(uint32_t targetStep);
    void RenewProduction();
    void ReplaySteps(uint32_t targetStep);
    void NoteFiredEvent();
    bool LiveStep();
    bool RunStep(uint32_t step);
    void DrawFrame();
    void AfterStep(bool ended);
    void CompileTimelineText();
    void Report(const std::string& text);
    void SeekToStep(uint32_t target, uint64_t musicBytes);
    void StartTransportAt(uint64_t musicBytes);
    uint64_t BytesOfSeconds(double seconds) const;

    StudioSetup setup;
    StudioMusic& music;
    FrameTarget& frame;
    FileCache files;
    uint32_t step = 0;
    uint32_t lastStepTime = 0;
    bool paused = false;
    bool ended = false;
    bool quitRequested = false;
    bool overlayShown = false;
    bool looping = false;
    double loopStart = 0.0, loopEnd = 0.0;
    bool loopStartSet = false;
    double drawMilliseconds = 0.0;
    double seekMilliseconds = 0.0;
    std::deque<uint32_t> recentStepTimes;
    int lastEvent = -1;
    uint32_t lastEventPosition = 0;
    uint32_t nextWatch = 0;
    double beatsPerMinute = 0.0;
    int beatsPerBar = 4;
    std::deque<std::string> messages;
    unsigned firstTexture = 0;  // GL names the production made lie between these two markers
    bool glStateSaved = false;
    int reloads = 0;
    std::vector<uint8_t> goodMarks;  // the marks of the last --timeline text that compiled
    bool haveGoodMarks = false;
    int audioOffset = 0;  // milliseconds, positive: pictures later than the sound
    int unsavedEdits = 0;  // edits of the marks made since they were last saved
};

// The text of `status`: "ok step S pos P paused 0|1" and more "name value" pairs.
std::string StatusAnswer(const StudioStatus& status);
// "m:ss.mmm" of a time in seconds.
std::string FormatMusicTime(double seconds);
// "bar.beat" (both from 1) of a time at a tempo; "" without a tempo.
std::string FormatBarBeat(double seconds, double beatsPerMinute, int beatsPerBar);
