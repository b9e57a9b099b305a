#include "run/KGL_MainLoop.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

TEST(FrameTickRule, StepsEvery40msAcrossTheClockWrapWithoutCatchingUp)
{
    struct Case {
        uint32_t last, now;
        bool due;
    };
    const Case cases[] = {
        {0, 39, false},
        {0, 40, true},  // lastTickTime starts at 0: the first pass steps once the clock reads 40 or more
        {0, 123456, true},
        {1000, 1039, false},
        {1000, 1040, true},
        {1000, 1130, true},  // late: one step, and the next is counted from now
        {0xFFFFFFF0u, 0x00000017u, false},  // 39 ms across the wrap
        {0xFFFFFFF0u, 0x00000018u, true},   // 40 ms across the wrap
        {0xFFFFFFFFu, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        uint32_t last = c.last;
        EXPECT_EQ(TakeStepIfDue(last, c.now), c.due) << c.last << " -> " << c.now;
        EXPECT_EQ(last, c.due ? c.now : c.last);
        EXPECT_EQ(MillisecondsUntilStep(c.last, c.now) == 0, c.due);
    }
    EXPECT_EQ(MillisecondsUntilStep(1000, 1010), 30u);
    EXPECT_EQ(MillisecondsUntilStep(0xFFFFFFF0u, 0x00000008u), 16u);
}

// Keeping time with the music: steps on the music's 40 ms grid, so a mark on it fires
// as soon as its sample is heard; not caught up when late; a restart or a stalled
// position still gets steps.
TEST(FrameTickRule, WithMusicStepsWhenThePositionPassesTheNextGridPoint)
{
    constexpr uint32_t B = 7056;
    struct Case {
        const char* name;
        bool onGrid;
        uint32_t next, lastTick, now, position;
        bool due;
        uint32_t nextAfter;
        uint32_t stands;  // the position the step polls, when one is taken
    };
    const Case cases[] = {
        {"waits for the music to move", true, 0, 5, 10, 0, false, 0, 0},
        {"one frame heard", true, 0, 5, 10, 4, true, B, 0},
        {"before the grid point", true, 2 * B, 100, 130, 2 * B - 4, false, 2 * B, 0},
        {"on it is not past it", true, 2 * B, 100, 130, 2 * B, false, 2 * B, 0},
        {"just past it: the step stands on it", true, 2 * B, 100, 139, 2 * B + 4, true, 3 * B, 2 * B},
        {"late by two steps: no catching up", true, 2 * B, 100, 220, 4 * B + 400, true, 5 * B, 4 * B},
        {"exactly on a later point", true, 2 * B, 100, 180, 3 * B, true, 4 * B, 3 * B},
        {"the music went back", true, 50 * B, 100, 110, 4000, true, B, 0},
        {"stalled for two steps' time: where the music stands", true, 2 * B, 100, 180, 2 * B - 400, true, 2 * B, 2 * B - 400},
        {"across the clock's wrap", true, 2 * B, 0xFFFFFFF0u, 0x00000040u, 2 * B - 400, true, 2 * B, 2 * B - 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopState state;
        state.onMusicGrid = c.onGrid;
        state.nextStepPosition = c.next;
        state.lastTickTime = c.lastTick;
        EXPECT_EQ(TakeMusicStepIfDue(state, c.now, c.position, B), c.due);
        EXPECT_EQ(state.nextStepPosition, c.nextAfter);
        EXPECT_EQ(state.lastTickTime, c.due ? c.now : c.lastTick);
        EXPECT_EQ(state.stepPosition, c.stands);
        EXPECT_TRUE(state.onMusicGrid);
    }
}

// The first step, and the one after the restart's, wait for the run's first sound
// (a deep device holds a third of a second of it), for a second at most.
TEST(FrameTickRule, WithMusicTheFirstStepWaitsForTheFirstSound)
{
    constexpr uint32_t B = 7056;
    LoopState heard;
    EXPECT_FALSE(TakeMusicStepIfDue(heard, 1000, 0, B));
    EXPECT_FALSE(TakeMusicStepIfDue(heard, 1500, 0, B)) << "no stall steps before the sound";
    EXPECT_TRUE(TakeMusicStepIfDue(heard, 1510, 4, B));
    EXPECT_EQ(heard.nextStepPosition, B);
    EXPECT_EQ(heard.stepPosition, 0u);

    // A device whose first report is already past a step: the first step still stands at 0,
    // and the second one follows at once, so the numbering is the headless run's.
    LoopState jumped;
    EXPECT_FALSE(TakeMusicStepIfDue(jumped, 1000, 0, B));
    EXPECT_TRUE(TakeMusicStepIfDue(jumped, 1100, B + B / 2, B));
    EXPECT_EQ(jumped.stepPosition, 0u);
    EXPECT_TRUE(TakeMusicStepIfDue(jumped, 1101, B + B / 2, B));
    EXPECT_EQ(jumped.stepPosition, B);
    EXPECT_EQ(jumped.nextStepPosition, 2 * B);

    LoopState silent;
    EXPECT_FALSE(TakeMusicStepIfDue(silent, 1000, 0, B));
    EXPECT_FALSE(TakeMusicStepIfDue(silent, 1999, 0, B));
    EXPECT_TRUE(TakeMusicStepIfDue(silent, 2000, 0, B)) << "a second without sound";
    EXPECT_TRUE(TakeMusicStepIfDue(silent, 2080, 0, B)) << "then the stalled music's steps";

    LoopState restarted;
    restarted.onMusicGrid = true;
    restarted.nextStepPosition = 50 * B;
    restarted.lastTickTime = 3000;
    EXPECT_TRUE(TakeMusicStepIfDue(restarted, 3010, 0, B)) << "the music went back";
    EXPECT_FALSE(TakeMusicStepIfDue(restarted, 3200, 0, B));
    EXPECT_TRUE(TakeMusicStepIfDue(restarted, 3210, 8, B));

    // A seek or a resume at 10 s: no step until the music moves on from there, then the grid.
    LoopState seeked;
    RestartOnMusicGrid(seeked, 4000, 250 * B, B);
    EXPECT_FALSE(TakeMusicStepIfDue(seeked, 4300, 250 * B, B)) << "no stall steps before the sound";
    EXPECT_TRUE(TakeMusicStepIfDue(seeked, 4310, 250 * B + 4, B));
    EXPECT_EQ(seeked.nextStepPosition, 251 * B);
    EXPECT_FALSE(TakeMusicStepIfDue(seeked, 4330, 251 * B, B));
    EXPECT_TRUE(TakeMusicStepIfDue(seeked, 4350, 251 * B + 4, B));
    LoopState mute;
    RestartOnMusicGrid(mute, 4000, 250 * B, B);
    EXPECT_TRUE(TakeMusicStepIfDue(mute, 5000, 250 * B, B)) << "a second without sound";
}

// A run under control: its pass comes before each step, a held run takes no step and waits
// no longer than the control channel allows.
TEST(MainLoop, AHeldRunTakesNoStepAndItsPassComesFirst)
{
    LoopState state;
    InputState input;
    uint32_t now = 1000;
    int steps = 0, passes = 0;
    bool held = true;
    std::vector<uint32_t> waits;
    LoopHooks h;
    h.takeEvent = [](InputState&) { return false; };
    h.clock = [&] { return now; };
    h.engineStep = [&] {
        ++steps;
        return false;
    };
    h.draw = [] {};
    h.present = [] {};
    h.wait = [&](uint32_t ms) {
        waits.push_back(ms);
        now += ms;
    };
    h.held = [&] { return held; };
    h.longestWait = 5;
    h.beforeStep = [&](LoopState& s, InputState&) {
        if (++passes == 10)
            held = false;
        if (passes == 40)
            s.quitRequested = 1;
    };
    RunMainLoop(state, input, h);
    EXPECT_EQ(passes, 40);
    EXPECT_GT(steps, 0);
    for (uint32_t ms : waits)
        EXPECT_LE(ms, 5u);
    EXPECT_LE(steps, static_cast<int>((now - 1000 - 9 * 5) / 40 + 1));
}

namespace {
// A main loop whose clock, window events and engine are driven by the test.
struct ScriptedLoop {
    uint32_t now = 1000;
    std::deque<std::function<void(InputState&)>> events;
    std::vector<std::string> log;
    int endAtStep = -1;
    int steps = 0;
    int passes = 0;
    int maxPasses = 50;
    LoopState state;
    InputState input;

    LoopHooks Hooks()
    {
        LoopHooks h;
        h.takeEvent = [this](InputState& in) {
            if (events.empty())
                return false;
            events.front()(in);
            events.pop_front();
            return true;
        };
        h.clock = [this] { return now; };
        h.engineStep = [this] {
            ++steps;
            log.push_back("step" + std::to_string(steps));
            return steps == endAtStep;
        };
        h.draw = [this] { log.push_back("draw"); };
        h.present = [this] { log.push_back("present"); };
        h.wait = [this](uint32_t ms) {
            log.push_back("wait");
            now += ms;  // waiting lets the clock run on
            if (++passes >= maxPasses)
                state.quitRequested = 1;
        };
        return h;
    }
    void Run() { RunMainLoop(state, input, Hooks()); }
};
} // namespace

TEST(MainLoop, EachDrawnStepIsPresentedOnceAndPassesBetweenOnlyWait)
{
    ScriptedLoop loop;
    loop.maxPasses = 3;
    LoopHooks hooks = loop.Hooks();
    IdlePass(loop.state, loop.input, hooks);
    EXPECT_EQ(loop.log, (std::vector<std::string>{"step1", "draw", "present"}));
    loop.log.clear();
    loop.now += 10;
    IdlePass(loop.state, loop.input, hooks);
    EXPECT_EQ(loop.log, (std::vector<std::string>{"wait"}));  // nothing new drawn: nothing presented
    EXPECT_EQ(loop.now, 1000u + 40u + 1u);                     // it waited until the next step was due
    loop.log.clear();
    IdlePass(loop.state, loop.input, hooks);
    EXPECT_EQ(loop.log, (std::vector<std::string>{"step2", "draw", "present"}));
    EXPECT_EQ(loop.state.lastTickTime, 1041u);
}

TEST(MainLoop, WithMusicEachStepRunsAsThePositionPassesItsGridPoint)
{
    ScriptedLoop loop;
    loop.maxPasses = 40;
    std::vector<uint32_t> stepTimes;
    LoopHooks hooks = loop.Hooks();
    // The music started at 1000 ms; the position in whole sample frames of 44.1 kHz stereo.
    hooks.musicPosition = [&loop] { return (loop.now - 1000u) * 441u / 10u * 4u; };
    const auto step = hooks.engineStep;
    hooks.engineStep = [&] {
        stepTimes.push_back(loop.now);
        return step();
    };
    RunMainLoop(loop.state, loop.input, hooks);
    ASSERT_GE(stepTimes.size(), 5u);
    // Each step runs at the first millisecond the position is past its point (0, 40 ms,
    // 80 ms...): the first as the first sound is heard, step k + 1 at k times 40 ms of the music.
    for (size_t k = 0; k < stepTimes.size(); ++k)
        EXPECT_EQ(stepTimes[k], 1000u + 40u * static_cast<uint32_t>(k) + 1u) << "step " << k + 1;
}

TEST(MainLoop, AnExposedOrResizedWindowIsPresentedAgainOnce)
{
    ScriptedLoop loop;
    loop.now = 5;  // no step due
    loop.maxPasses = 2;
    loop.events.push_back([](InputState& in) { in.repaint = 1; });
    loop.Run();
    ASSERT_GE(loop.log.size(), 2u);
    EXPECT_EQ(loop.log[0], "present");
    EXPECT_EQ(std::count(loop.log.begin(), loop.log.end(), "present"), 1 + std::count(loop.log.begin(), loop.log.end(), "draw"));
    EXPECT_EQ(loop.input.repaint, 0);
}

TEST(MainLoop, EscapeEndsTheLoopAtTheNextIdlePassWithoutPresenting)
{
    ScriptedLoop loop;
    loop.now = 5;  // too early for a step: the pass only sees Escape
    loop.events.push_back([](InputState& in) { in.keyDown[kKeyEscape] = 1; });
    loop.Run();
    EXPECT_EQ(loop.log, std::vector<std::string>{});
    EXPECT_EQ(loop.state.quitRequested, 1);
}

TEST(MainLoop, EscapeStillLetsADueStepRunFirst)
{
    ScriptedLoop loop;
    loop.events.push_back([](InputState& in) { in.keyDown[kKeyEscape] = 1; });
    loop.Run();
    EXPECT_EQ(loop.log, (std::vector<std::string>{"step1", "draw"}));
}

TEST(MainLoop, NoStepsAndNoPresentsWhileInactiveOnlyWaits)
{
    ScriptedLoop loop;
    loop.maxPasses = 4;
    loop.events.push_back([](InputState& in) { in.windowActive = 0; });
    loop.Run();
    EXPECT_EQ(loop.steps, 0);
    EXPECT_EQ(loop.log, (std::vector<std::string>{"wait", "wait", "wait", "wait"}));
}

TEST(MainLoop, AnEscapeTapPressedAndReleasedBetweenTwoPassesEndsTheLoop)
{
    ScriptedLoop loop;
    loop.now = 5;
    SDL_Event press{}, release{};
    press.type = SDL_KEYDOWN;
    press.key.keysym.sym = SDLK_ESCAPE;
    release.type = SDL_KEYUP;
    release.key.keysym.sym = SDLK_ESCAPE;
    loop.events.push_back([press](InputState& in) { ApplyInputEvent(in, press); });
    loop.events.push_back([release](InputState& in) { ApplyInputEvent(in, release); });
    loop.Run();
    EXPECT_EQ(loop.state.quitRequested, 1);
    EXPECT_EQ(loop.passes, 0) << "the loop should end at the first pass after the tap";
    EXPECT_EQ(loop.input.keyDown[kKeyEscape], 0);
}

TEST(MainLoop, TheEndingStepStillDrawsThenTheLoopEnds)
{
    ScriptedLoop loop;
    loop.endAtStep = 2;
    loop.Run();
    EXPECT_EQ(loop.steps, 2);
    ASSERT_GE(loop.log.size(), 2u);
    EXPECT_EQ(loop.log[loop.log.size() - 2], "draw");
    EXPECT_EQ(loop.log.back(), "present");
    EXPECT_EQ(loop.state.quitRequested, 1);
}

// A signal or a lost window ends every loop before the next step; a close of the window ends
// it too unless the run takes the close itself (the studio asks first), and then the close
// waits in the input for the run's own look before the step.
TEST(MainLoop, CloseRequestEndsTheLoopAndAClosedWindowUnlessTheRunAsksFirst)
{
    struct Case {
        const char* name;
        bool requested, asked, closeQuits;
        bool ends;
    };
    const Case cases[] = {
        {"signal or window lost", true, false, true, true},
        {"signal while the run asks first", true, false, false, true},
        {"window closed", false, true, true, true},
        {"window closed, the run asks first", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLoop loop;
        loop.maxPasses = 3;
        loop.events.push_back([&c](InputState& in) {
            in.closeRequested = c.requested ? 1 : 0;
            in.closeAsked = c.asked ? 1 : 0;
        });
        LoopHooks hooks = loop.Hooks();
        hooks.closeQuits = c.closeQuits;
        int closesSeen = 0;
        hooks.beforeStep = [&](LoopState&, InputState& in) { closesSeen += in.closeAsked; };
        RunMainLoop(loop.state, loop.input, hooks);
        EXPECT_EQ(loop.steps == 0, c.ends);
        EXPECT_EQ(closesSeen > 0, !c.ends);
        EXPECT_EQ(loop.state.quitRequested, 1);
    }
}

TEST(HeadlessSteps, StepsDrawsFromTheStartTimeAndStopsAtTheEnd)
{
    struct Case {
        int64_t steps;
        double start;
        int endAt;
        std::vector<uint32_t> drawn;
        int stepped;
    };
    const Case cases[] = {
        {5, 0.0, -1, {1, 2, 3, 4, 5}, 5},
        {0, 0.0, -1, {}, 0},
        {5, 0.1, -1, {4, 5}, 5},    // steps 1..3 stand at 0, 40 and 80 ms
        {5, 0.08, -1, {3, 4, 5}, 5},
        {10, 0.0, 3, {1, 2, 3}, 3},  // the ending step still draws
        {-1, 0.0, 7, {1, 2, 3, 4, 5, 6, 7}, 7},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> drawn;
        int stepped = 0;
        HeadlessHooks hooks;
        hooks.engineStep = [&](uint32_t step) {
            ++stepped;
            EXPECT_EQ(step, static_cast<uint32_t>(stepped));
            return static_cast<int>(step) == c.endAt;
        };
        hooks.drawAndWrite = [&](uint32_t step) {
            drawn.push_back(step);
            return true;
        };
        EXPECT_TRUE(RunHeadlessSteps(HeadlessPlan{c.steps, c.start}, hooks));
        EXPECT_EQ(drawn, c.drawn) << c.steps << " " << c.start;
        EXPECT_EQ(stepped, c.stepped);
    }
}

TEST(HeadlessSteps, AFrameThatCannotBeWrittenStopsTheRun)
{
    int stepped = 0;
    HeadlessHooks hooks;
    hooks.engineStep = [&](uint32_t) { return ++stepped, false; };
    hooks.drawAndWrite = [&](uint32_t step) { return step < 2; };
    EXPECT_FALSE(RunHeadlessSteps(HeadlessPlan{10, 0.0}, hooks));
    EXPECT_EQ(stepped, 2);
}
