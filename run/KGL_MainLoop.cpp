/*
 * Decides when an engine step is due and runs the loops around it. RunMainLoop empties the event
 * queue first, then makes an idle pass, which may step, draw, present and wait. LoopState carries
 * the timing from pass to pass: without a music position the steps follow the clock alone, with
 * one they follow the grid of the music's bytes. The headless loop uses neither and runs its steps
 * without waiting.
 */
#include "run/KGL_MainLoop.h"

#include <algorithm>

bool TakeStepIfDue(uint32_t& lastTickTime, uint32_t now)
{
    // With the last step at 0xFFFFFFF0 and now at 24, the difference is 40 and the step is due.
    uint32_t elapsed = now - lastTickTime;
    if (elapsed < kStepMilliseconds)
        return false;
    lastTickTime = now;
    return true;
}

uint32_t MillisecondsUntilStep(uint32_t lastTickTime, uint32_t now)
{
    uint32_t elapsed = now - lastTickTime;
    return elapsed >= kStepMilliseconds ? 0 : kStepMilliseconds - elapsed;
}

namespace {
constexpr uint32_t kStalledMusicMilliseconds = 2 * kStepMilliseconds;
constexpr uint32_t kFirstSoundMilliseconds = 1000;

uint32_t GridPointAtOrBefore(uint32_t position, uint32_t bytesPerStep)
{
    // With 100 bytes per step, position 250 gives 200. bytesPerStep must not be zero.
    return position - position % bytesPerStep;
}

// A step taken now, standing at the grid point `stands`: the next one waits for the position
// to pass the point after it.
bool TakeStepAt(LoopState& state, uint32_t now, uint32_t stands, uint32_t bytesPerStep)
{
    state.lastTickTime = now;
    state.stepPosition = stands;
    state.nextStepPosition = stands + bytesPerStep;
    state.onMusicGrid = true;
    return true;
}

bool StepIsDue(LoopState& state, const LoopHooks& hooks)
{
    const uint32_t now = hooks.clock();
    if (!hooks.musicPosition)
        return TakeStepIfDue(state.lastTickTime, now);
    return TakeMusicStepIfDue(state, now, hooks.musicPosition(), hooks.bytesPerStep);
}

// How long the loop may wait before the next step is due (at least until it is).
uint32_t MillisecondsUntilDue(const LoopState& state, const LoopHooks& hooks)
{
    const uint32_t now = hooks.clock();
    // The extra millisecond keeps this wait from ever being zero.
    if (!hooks.musicPosition)
        return MillisecondsUntilStep(state.lastTickTime, now) + 1;
    if (state.awaitingSound)
        return 1;  // the first sound can come at any moment
    const uint32_t elapsed = now - state.lastTickTime;
    const uint32_t untilStalled = elapsed >= kStalledMusicMilliseconds ? 0 : kStalledMusicMilliseconds - elapsed;
    const uint32_t position = hooks.musicPosition();
    // Must come before the subtraction below, which would wrap once the position has passed the
    // point.
    if (position > state.nextStepPosition)
        return 0;
    // Rounded up, so the wait ends with the position past the point.
    const uint64_t bytes = state.nextStepPosition - position + 1u;
    // With 100 bytes per step, the next point at 300 and the position at 250, 51 bytes are left:
    // 20.4 ms, rounded up to 21. The stall limit caps this, so a music that stands still cannot
    // hold the loop longer.
    const uint64_t milliseconds = (bytes * kStepMilliseconds + hooks.bytesPerStep - 1) / hooks.bytesPerStep;
    return static_cast<uint32_t>(std::min<uint64_t>(milliseconds, untilStalled));
}
} // namespace

bool TakeMusicStepIfDue(LoopState& state, uint32_t now, uint32_t position, uint32_t bytesPerStep)
{
    // True just once, on the first call of a fresh state: from then on either awaitingSound or
    // onMusicGrid is set.
    const bool firstOfRun = !state.onMusicGrid && !state.awaitingSound;
    if (firstOfRun) {
        state.awaitingSound = true;
        state.awaitingSince = now;
        state.awaitingPosition = 0;
    }
    if (state.awaitingSound) {
        // Sound counts as heard when the position moves past where the run began; after 1000 ms
        // the step is taken anyway, so a silent device cannot block the run.
        if (position <= state.awaitingPosition && now - state.awaitingSince < kFirstSoundMilliseconds)
            return false;
        state.awaitingSound = false;
        // The run's first step is the one at music time 0, however far the first sound got.
        const uint32_t stands = state.onMusicGrid ? GridPointAtOrBefore(position, bytesPerStep) : 0;
        return TakeStepAt(state, now, stands, bytesPerStep);
    }
    // Widened to 64 bits so that adding a step to a position near the top of the range does not
    // wrap.
    const uint64_t next = state.nextStepPosition;
    const bool reached = position > next;
    // With 100 bytes per step and the next point at 300, the last step stood at 200: position 199
    // went back, 200 did not.
    const bool wentBack = static_cast<uint64_t>(position) + bytesPerStep < next;
    const bool stalled = now - state.lastTickTime >= kStalledMusicMilliseconds;
    if (!reached && !wentBack && !stalled)
        return false;
    // With the next point at 300 and the position at 450, this step stands at 400 and the next
    // waits for 500; the point at 300 gets no step of its own.
    TakeStepAt(state, now, GridPointAtOrBefore(position, bytesPerStep), bytesPerStep);
    if (!reached && !wentBack)
        state.stepPosition = position;  // stalled: the step polls where the music stands
    // This step is still taken now; it is the one after it that waits for the restarted music to
    // be heard.
    if (wentBack) {
        state.awaitingSound = true;
        state.awaitingSince = now;
        state.awaitingPosition = 0;
    }
    return true;
}

bool FrameTick(LoopState& state, const LoopHooks& hooks)
{
    if (!StepIsDue(state, hooks))
        return false;
    if (hooks.engineStep())
        state.quitRequested = 1;
    hooks.draw();
    return true;
}

void RestartOnMusicGrid(LoopState& state, uint32_t now, uint32_t position, uint32_t bytesPerStep)
{
    // Only the state is set here and no engine step runs. The grid is marked as known, so the
    // first step after the wait stands at the music's position rather than at 0.
    TakeStepAt(state, now, GridPointAtOrBefore(position, bytesPerStep), bytesPerStep);
    state.awaitingSound = true;
    state.awaitingSince = now;
    state.awaitingPosition = position;
}

namespace {
uint32_t Bounded(uint32_t milliseconds, const LoopHooks& hooks)
{
    return hooks.longestWait > 0 ? std::min(milliseconds, hooks.longestWait) : milliseconds;
}
} // namespace

void IdlePass(LoopState& state, InputState& input, const LoopHooks& hooks)
{
    if (hooks.beforeStep)
        hooks.beforeStep(state, input);
    // beforeStep may have asked to quit, and then no further step or present happens.
    if (state.quitRequested)
        return;
    const bool held = hooks.held && hooks.held();
    // Moves the last step's time along while held, so the held time does not count as elapsed or
    // as a stall on release.
    if (held)
        state.lastTickTime = hooks.clock();
    bool stepped = !held && input.windowActive && FrameTick(state, hooks);
    // A tap shorter than one pass has already been released: the latch still holds it.
    if (hooks.escapeQuits && (TakeKeyPress(input, kKeyEscape) || input.keyDown[kKeyEscape])) {
        state.quitRequested = 1;
        return;
    }
    if (stepped || input.repaint) {
        input.repaint = 0;
        hooks.present();
    }
    // A pass that stepped does not wait: events are looked at again first, and the next pass
    // measures what is left.
    if (!input.windowActive || held)
        hooks.wait(Bounded(kStepMilliseconds, hooks));
    else if (!stepped)
        hooks.wait(Bounded(MillisecondsUntilDue(state, hooks), hooks));
}

void RunMainLoop(LoopState& state, InputState& input, const LoopHooks& hooks)
{
    while (!state.quitRequested) {
        if (hooks.takeEvent(input)) {
            if (input.closeRequested || (input.closeAsked && hooks.closeQuits))
                state.quitRequested = 1;
            continue;
        }
        IdlePass(state, input, hooks);
    }
}

bool RunHeadlessSteps(const HeadlessPlan& plan, const HeadlessHooks& hooks)
{
    // Steps count from 1, so a plan of 0 steps runs none.
    for (uint32_t step = 1; plan.steps < 0 || step <= plan.steps; ++step) {
        bool ended = hooks.engineStep(step);
        // Undrawn steps have still run the engine, so the first drawn frame has the state of all
        // those before it. The ending step is drawn too, because the end is tested last.
        const bool drawn = plan.firstDrawnStep ? step >= plan.firstDrawnStep : StepIsDrawn(step, plan.startSeconds);
        if (drawn && !hooks.drawAndWrite(step))
            return false;
        if (ended)
            break;
    }
    return true;
}
