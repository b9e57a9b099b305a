/*
 * Paces the program in fixed steps against a millisecond clock, reaching everything outside
 * through hooks. RunMainLoop handles pending events one at a time and makes an IdlePass only when
 * none is left; the pass steps, draws, presents and then waits. RunHeadlessSteps runs the engine
 * by step number instead, without a clock or waiting.
 */
#include "app/KGL_MainLoop.h"

bool TakeStepIfDue(uint32_t& lastTickTime, uint32_t now)
{
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF8 to 0x00000008 is 16.
    uint32_t elapsed = now - lastTickTime;
    if (elapsed < kStepMilliseconds)
        return false;
    // Set to now, not moved on by one step, so after a long pause a single step is taken and the
    // missed ones are not made up.
    lastTickTime = now;
    return true;
}

uint32_t MillisecondsUntilStep(uint32_t lastTickTime, uint32_t now)
{
    uint32_t elapsed = now - lastTickTime;
    // A step overdue gives 0; the subtraction alone would wrap to a huge wait.
    return elapsed >= kStepMilliseconds ? 0 : kStepMilliseconds - elapsed;
}

bool FrameTick(LoopState& state, const LoopHooks& hooks)
{
    if (!TakeStepIfDue(state.lastTickTime, hooks.clock()))
        return false;
    // The step that ends the show is still drawn; the loop stops afterwards.
    if (hooks.engineStep())
        state.quitRequested = 1;
    hooks.draw();
    return true;
}

void IdlePass(LoopState& state, InputState& input, const LoopHooks& hooks)
{
    // An inactive window takes no steps, so the show stands still until it is active again.
    bool stepped = input.windowActive && FrameTick(state, hooks);
    // A tap shorter than one pass has already been released: the latch still holds it.
    if (TakeKeyPress(input, kKeyEscape) || input.keyDown[kKeyEscape]) {
        state.quitRequested = 1;
        return;
    }
    if (stepped || input.repaint) {
        input.repaint = 0;
        hooks.present();
    }
    // After a step there is no wait, so events are looked at again at once. Otherwise the clock is
    // read afresh, since presenting may have taken time, and the added 1 keeps the wait above
    // zero.
    if (!input.windowActive)
        hooks.wait(kStepMilliseconds);
    else if (!stepped)
        hooks.wait(MillisecondsUntilStep(state.lastTickTime, hooks.clock()) + 1);
}

void RunMainLoop(LoopState& state, InputState& input, const LoopHooks& hooks)
{
    while (!state.quitRequested) {
        if (hooks.takeEvent(input)) {
            if (input.closeRequested)
                state.quitRequested = 1;
            continue;
        }
        IdlePass(state, input, hooks);
    }
}

bool StepIsDrawn(uint32_t step, double startSeconds)
{
    // Step 1 lies at 0 ms, so steps must count from 1; step 0 would wrap to a huge time.
    double stepMilliseconds = static_cast<double>(step - 1) * kStepMilliseconds;
    return stepMilliseconds >= startSeconds * 1000.0;
}

bool RunHeadlessSteps(const HeadlessPlan& plan, const HeadlessHooks& hooks)
{
    // A negative count sets no limit, and the run then lasts until the engine ends or a write
    // fails. Steps before the start time still run the engine, only without drawing, so the first
    // drawn picture has the right state behind it.
    for (uint32_t step = 1; plan.steps < 0 || step <= plan.steps; ++step) {
        bool ended = hooks.engineStep(step);
        if (StepIsDrawn(step, plan.startSeconds) && !hooks.drawAndWrite(step))
            return false;
        if (ended)
            break;
    }
    return true;
}
