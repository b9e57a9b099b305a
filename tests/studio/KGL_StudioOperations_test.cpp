// The studio's operations in process, on the step clock of a headless studio (no window):
// each command lands on the step and position it must, whatever the one on screen.
#include "engine/KGL_DemoEngine.h"
#include "platform/KGL_HeadlessGL.h"
#include "platform/KGL_Input.h"
#include "studio/KGL_Studio.h"
#include "studio/KGL_StudioCommands.h"
#include "studio/KGL_StudioMusic.h"
#include "tests/studio/KGL_InProcessStudio.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {
namespace fs = std::filesystem;

constexpr uint32_t B = 7056;  // 40 ms of the production's music

class StudioOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* build = std::getenv("KAPLO_BUILD");
        const fs::path data = fs::path(build ? build : ".") / "production";
        ASSERT_TRUE(fs::exists(data / "escena")) << data;
        StudioSetup setup;
        setup.beatsPerMinute = 120.0;
        ASSERT_TRUE(session.Open(data, setup));
        studio = &session.Get();
    }
    std::string Run(const std::string& line) { return session.Run(line); }
    long long Step() { return studio->Status().step; }
    long long Position() { return studio->Status().position; }

    InProcessStudio session;
    Studio* studio = nullptr;
};
} // namespace

TEST_F(StudioOperations, SeeksLandOnTheirStepAbsoluteRelativeAndByBarBeat)
{
    struct Case {
        const char* line;
        long long step;
    };
    const Case cases[] = {
        {"seek 10", 251},       {"seek +1", 276},      {"seek -2.5", 213},  // whole steps: -62.5 rounds to -63
        {"seek -100", 1},       {"seek 1:00.020", 1502}, {"seek bar 3.2", 114},  // 120 bpm: bar 3 beat 2 at 4.5 s
        {"seek 0.001", 2},      {"seek 10000", static_cast<long long>(FirstDrawnStep(studio->LengthSeconds()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string answer = Run(c.line);
        EXPECT_EQ(StatusValue(answer, "step"), c.step) << answer;
        EXPECT_EQ(Step(), c.step);
        const long long position = std::min<long long>((c.step - 1) * B, studio->Status().length);
        EXPECT_EQ(StatusValue(answer, "pos"), position) << answer;
        EXPECT_EQ(Position(), position);
        EXPECT_EQ(StatusValue(answer, "paused"), 1) << answer;
    }
}

TEST_F(StudioOperations, MarkJumpsGoToTheStepThatFiresTheMarkAndLeaveTheOneOnScreen)
{
    std::vector<StudioMark> marks = studio->Marks();
    ASSERT_GT(marks.size(), 5u);
    // Three marks well apart from each other and from the start.
    size_t first = 0;
    while (first + 2 < marks.size() &&
           !(marks[first].position > 4 * B && marks[first + 1].position - marks[first].position > 4 * B &&
             marks[first + 2].position - marks[first + 1].position > 4 * B))
        ++first;
    ASSERT_LT(first + 2, marks.size());
    auto firing = [&](size_t i) { return static_cast<long long>(marks[i].position / B + 2); };

    Run("seek " + std::to_string((marks[first].position - 2 * B) / 176400.0));
    EXPECT_EQ(StatusValue(Run("mark next"), "step"), firing(first));
    EXPECT_EQ(studio->Status().lastEvent, marks[first].event) << "the step fired the mark";
    EXPECT_EQ(StatusValue(Run("mark next"), "step"), firing(first + 1));
    EXPECT_EQ(StatusValue(Run("mark next"), "step"), firing(first + 2));
    // On a mark, prev leaves it for the one before; a few steps after it, prev returns to it.
    EXPECT_EQ(StatusValue(Run("mark prev"), "step"), firing(first + 1));
    EXPECT_EQ(StatusValue(Run("mark prev"), "step"), firing(first));
    Run("seek +0.12");
    EXPECT_EQ(StatusValue(Run("mark prev"), "step"), firing(first));
    EXPECT_EQ(Position(), (firing(first) - 1) * B);
    Run("seek 0");
    EXPECT_EQ(Run("mark prev").rfind("error", 0), 0u);
}

TEST_F(StudioOperations, ALoopPlaysItsRangeOverAndOver)
{
    EXPECT_EQ(Run("loop 10 10.4"), "ok");
    Run("seek 10");
    Run("play");
    std::vector<long long> steps;
    for (int i = 0; i < 30; ++i) {
        studio->LiveStep();
        studio->Settle();
        steps.push_back(Step());
    }
    // From step 251 (10 s) the steps run to 261 (10.4 s), where the loop goes back to 251.
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(steps[i], 251);
        EXPECT_LE(steps[i], 261);
    }
    EXPECT_EQ(steps[0], 252);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), 251), 3);
    EXPECT_EQ(Position(), (Step() - 1) * static_cast<long long>(B));
    EXPECT_EQ(Run("loop off"), "ok");
    EXPECT_EQ(Run("loop 5 4").rfind("error", 0), 0u);
    EXPECT_FALSE(studio->Status().looping);
}

TEST_F(StudioOperations, TheLoopKeysSetItsEndsAtThePlayHead)
{
    Run("seek 20");
    EXPECT_EQ(Run("loop start"), "ok");
    EXPECT_EQ(Run("loop end").rfind("error", 0), 0u) << "the end must come after the start";
    Run("seek +2");
    EXPECT_EQ(Run("loop end"), "ok");
    const StudioStatus s = studio->Status();
    EXPECT_TRUE(s.looping);
    EXPECT_DOUBLE_EQ(s.loopStart, 500 * B / 176400.0);
    EXPECT_DOUBLE_EQ(s.loopEnd, 550 * B / 176400.0);
}

TEST_F(StudioOperations, TheOffsetIsSetAndNudgedWithinItsRangeAndMovesNoStep)
{
    Run("seek 30");
    EXPECT_EQ(Run("offset 40"), "ok audio_offset_ms 40");
    EXPECT_EQ(Run("nudge -5"), "ok audio_offset_ms 35");
    EXPECT_EQ(Run("nudge +20"), "ok audio_offset_ms 55");
    EXPECT_EQ(Run("offset 2001").rfind("error", 0), 0u);
    EXPECT_EQ(Run("offset -2000"), "ok audio_offset_ms -2000");
    EXPECT_EQ(Run("nudge -5"), "ok audio_offset_ms -2000");
    EXPECT_EQ(studio->Status().audioOffsetMilliseconds, -2000);
    EXPECT_EQ(Step(), 751);
    EXPECT_EQ(Position(), 750 * static_cast<long long>(B));
}

TEST_F(StudioOperations, StepAnswersThePositionAndABurstOfSeeksBuildsOnce)
{
    Run("seek 4");
    const std::string stepped = Run("step");
    EXPECT_EQ(StatusValue(stepped, "step"), 102) << stepped;
    EXPECT_EQ(StatusValue(stepped, "pos"), 101 * B) << stepped;
    // Each seek of a burst answers where it lands; only the last is built.
    for (int i = 1; i <= 50; ++i) {
        const std::string answer = RunCommandLine(*studio, "seek +1");
        EXPECT_EQ(StatusValue(answer, "step"), 102 + 25 * i) << answer;
    }
    studio->Settle();
    EXPECT_EQ(Step(), 102 + 25 * 50);
}

TEST_F(StudioOperations, KeysRunTheirRowsCommand)
{
    InputState input;
    input.chordPresses[0][39] = 2;  // Right twice
    input.chordPresses[0][34] = 1;  // PageDown
    RunKeyBindings(*studio, input, true);
    studio->Settle();
    EXPECT_EQ(Step(), 1 + 25 + 25 + 250);
    input.chordPresses[0][36] = 1;  // Home
    input.chordPresses[0][189] = 1; // -
    RunKeyBindings(*studio, input, true);
    studio->Settle();
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(studio->AudioOffset(), -5);
    input.chordPresses[0][38] = 1;  // Up at the start: no mark before, a message says so
    RunKeyBindings(*studio, input, true);
    EXPECT_FALSE(studio->History().empty());
    // A key held with a modifier runs the row bound to that chord, not the plain key's.
    input.chordPresses[kModifierCtrl][39] = 1;  // Ctrl+Right: the selected mark a step on (none selected)
    const size_t notes = studio->History().size();
    RunKeyBindings(*studio, input, true);
    studio->Settle();
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(studio->History().size(), notes + 1);
    EXPECT_EQ(studio->History().back(), "no mark selected");
}
