#pragma once
// The heartbeat: the 40 ms engine-step rule and the loops that apply it.
// Every outside effect comes through hooks, so the rules run in tests with a
// clock and an event queue the test controls.
#include "common/KGL_MusicFormat.h"
#include "platform/KGL_Input.h"

#include <cstdint>
#include <functional>

struct LoopState {
    uint32_t lastTickTime = 0;  // the clock at the last engine step
    uint32_t nextStepPosition = 0;  // keeping time with the music: the next step waits until the position passes this
    bool onMusicGrid = false;       // and a first step has set it
    // The music position the last step stands at: its grid point (k - 1) x 40 ms, as a headless
    // run's step k polls, so the marks fire at the same step numbers; a step the stalled music
    // forced stands at the position itself (the end of the music is reached that way).
    uint32_t stepPosition = 0;
    bool awaitingSound = false;     // a run of the music has begun and nothing of it is heard yet
    uint32_t awaitingSince = 0;     // the clock when that run began
    uint32_t awaitingPosition = 0;  // and the position it began at: sound is heard once it moves on
    uint8_t quitRequested = 0;
};

// True when at least 40 ms passed since the last step (unsigned difference, so
// the clock's wrap is harmless); then lastTickTime becomes now: late steps are not caught up.
bool TakeStepIfDue(uint32_t& lastTickTime, uint32_t now);
// How long until the next step is due; 0 when it is due now.
uint32_t MillisecondsUntilStep(uint32_t lastTickTime, uint32_t now);

struct LoopHooks {
    std::function<bool(InputState&)> takeEvent;  // takes one waiting window event; false when none waits
    std::function<uint32_t()> clock;             // the millisecond clock
    std::function<bool()> engineStep;            // one engine step without drawing; true at the production's end
    std::function<void()> draw;                  // draws the engine's frame
    std::function<void()> present;               // shows the last drawn frame
    std::function<void(uint32_t)> wait;          // waits for an event for at most this long
    // The music position (bytes) the steps keep time with; empty: the clock alone.
    std::function<uint32_t()> musicPosition;
    uint32_t bytesPerStep = kMusicStepBytes;     // 40 ms of the music
    // A run under control (the studio, --control): called once a pass before the step, it
    // answers commands and runs the keys; it may ask for a present with input.repaint.
    std::function<void(LoopState&, InputState&)> beforeStep;
    // True while the steps are held (paused, or stopped at the end); empty: never held.
    std::function<bool()> held;
    // The longest a pass waits (a control channel must be looked at often); 0: no limit.
    uint32_t longestWait = 0;
    // Escape ends the loop at once; false when a command bound to it decides (the studio asks
    // first when edits are unsaved).
    bool escapeQuits = true;
    // A close of the window (input.closeAsked) ends the loop at once; false when beforeStep
    // takes it (the studio asks first when edits are unsaved). closeRequested always ends it.
    bool closeQuits = true;
};

// The music (re)starts at `position` (a seek or a resume; its frame is on screen): the next
// step waits for it to be heard moving on (a second at most), then keeps to the grid.
void RestartOnMusicGrid(LoopState& state, uint32_t now, uint32_t position, uint32_t bytesPerStep);

// Keeping time with the music: a step is due once the position passes the next 40 ms
// point of the music's own grid (where the marks lie, so a mark fires as its sample is
// heard, not up to a step later), at once when the music went back (a restart), and
// after two steps' time on the clock when the music does not move. The step stands at the
// last grid point the position passed (state.stepPosition) and the next one waits for the
// point after it: late steps are not caught up. The first step of a run stands at music
// time 0; it, and the one after a restart, wait for the first sound to be heard (a deep
// device holds a third of a second), for a second at most.
bool TakeMusicStepIfDue(LoopState& state, uint32_t now, uint32_t position, uint32_t bytesPerStep);

// Steps the engine when 40 ms have passed (or, with a music position, by the rule above): the step, then the draw. A step
// that reports the end still draws; the loop ends at its next test. Returns
// whether a step ran.
bool FrameTick(LoopState& state, const LoopHooks& hooks);
// One pass with no event waiting: tick while active, end on an Escape press, else present
// when a new frame was drawn or the window asked for its picture again; with no step run
// it waits until the next one is due, so it never spins a core.
void IdlePass(LoopState& state, InputState& input, const LoopHooks& hooks);
// Runs until Escape, a close request (a close of the window, as closeQuits says) or the production's end.
void RunMainLoop(LoopState& state, InputState& input, const LoopHooks& hooks);

struct HeadlessHooks {
    std::function<bool(uint32_t step)> engineStep;  // true at the production's end
    std::function<bool(uint32_t step)> drawAndWrite; // false when a frame cannot be written
};

struct HeadlessPlan {
    int64_t steps = -1;        // -1: until the production ends
    double startSeconds = 0.0; // steps before this music time are not drawn
    uint32_t firstDrawnStep = 0;  // when set, the steps before this one are not drawn (in place of the start time)
};

// Runs the engine steps of a headless run back to back; false when a frame could not be written.
bool RunHeadlessSteps(const HeadlessPlan& plan, const HeadlessHooks& hooks);
