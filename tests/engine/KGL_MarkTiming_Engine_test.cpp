// The reckoning of the marks against the engine itself: a small production plays marks written
// with our marks writer, step by step as the main loop runs it, and each mark fires on the step
// the reckoning says, its flash ignored exactly when the reckoning says its plane still ran.
#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_MarkTiming.h"

#include "tests/engine/KGL_ProductionFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStepBytes = 7056;

int Event(const char* name)
{
    return FindEvent(std::string_view(name))->number;
}

struct Played {
    std::vector<uint32_t> fired;  // the step each mark fired on
    std::vector<int> ignored;     // 1: its plane was running when it fired
};

class MarkTimingEngineTest : public GLTest {
protected:
    // Plays `marks` on the fixture production until every one has fired.
    Played Play(const std::vector<Mark>& marks)
    {
        UseFrame(160, 120);
        const std::string dir = TempPath("timing-" + std::to_string(++runs));
        WriteFixtureProduction(dir, marks);
        const WorkingDirectory inProduction(dir);
        TestClock clock;
        const std::unique_ptr<DemoEngine> engine = std::make_unique<DemoEngine>();
        engine->music.UseSource(ClockSource(clock));
        engine->SetMotionBlur(0);
        engine->SetupProduction(160, 120);
        engine->SetLoop(0);
        engine->StartMusic("escena/TRK-KAPLO.mp3", 0);
        engine->LoadScript("escena/actions.bin");
        Played played;
        for (uint32_t step = 1; engine->timeline.NextMark() < engine->timeline.MarkCount() && step < 20000; ++step) {
            const int next = engine->timeline.NextMark();
            bool running[kOverlayPlanes];
            for (int p = 0; p < kOverlayPlanes; ++p)
                running[p] = !engine->overlay[p].Idle();
            engine->ProcessEvents();
            if (engine->timeline.NextMark() != next) {
                const int plane = EnvelopeOf(marks[static_cast<size_t>(next)].event).plane;
                played.fired.push_back(step);
                played.ignored.push_back(plane >= 0 && plane < kOverlayPlanes && running[plane] ? 1 : 0);
            }
            engine->CheckEnd();
            engine->Update();
            clock.Step();
        }
        return played;
    }
    int runs = 0;
};

Mark At(int step, const char* event)
{
    return Mark{MarkTimeForStep(step), Event(event)};
}

void ExpectReckonedAsPlayed(const std::vector<Mark>& marks, const Played& played, const char* what)
{
    const std::vector<MarkTiming> timings = TimeMarks(marks, kStepBytes, 0);
    ASSERT_EQ(played.fired.size(), marks.size()) << what;
    for (size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(timings[i].fireStep, played.fired[i]) << what << " mark " << i;
        EXPECT_EQ(timings[i].ignored, played.ignored[i] != 0) << what << " mark " << i;
    }
}

TEST_F(MarkTimingEngineTest, RetriggeredFlashesAreIgnoredWhereThePlayedEngineIgnoresThem)
{
    const struct {
        const char* what;
        std::vector<Mark> marks;
        std::vector<int> ignored;  // what the reckoning must say, as the engine played it
    } cases[] = {
        {"on the cycle's last step the plane still runs", {At(10, "white-flash"), At(36, "white-flash")}, {0, 1}},
        {"a step later it is idle", {At(10, "white-flash"), At(37, "white-flash")}, {0, 0}},
        {"another plane made live freezes the first one's cycle",
         {At(10, "white-flash"), At(15, "black-flash"), At(80, "white-flash")},
         {0, 0, 1}},
        {"a camera leaves the plane live", {At(10, "white-flash"), At(20, "camera-1"), At(37, "white-flash")}, {0, 0, 0}},
        {"marks sharing a step fire on the steps after it",
         {At(10, "white-flash"), At(10, "black-flash"), At(10, "white-flash"), At(11, "black-flash")},
         {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        const Played played = Play(c.marks);
        EXPECT_EQ(played.ignored, c.ignored) << c.what;
        ExpectReckonedAsPlayed(c.marks, played, c.what);
    }
}

// Many flashes of every plane, a few steps apart, among other events: the reckoning follows the
// engine mark for mark.
TEST_F(MarkTimingEngineTest, AThickTimelineOfEveryPlaneIsReckonedAsPlayed)
{
    std::vector<int> events;
    for (const EventInfo& row : EventTable())
        if (EnvelopeOf(row.number).plane >= 0)
            events.push_back(row.number);
    ASSERT_GE(events.size(), static_cast<size_t>(kOverlayPlanes));
    events.push_back(Event("camera-1"));
    std::vector<Mark> marks;
    uint32_t seed = 12345;
    int step = 2;
    int ignored = 0;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        step += static_cast<int>((seed >> 16) % 40);  // 0 now and then: a shared step
        marks.push_back(Mark{MarkTimeForStep(step), events[(seed >> 8) % events.size()]});
    }
    const Played played = Play(marks);
    for (int i : played.ignored)
        ignored += i;
    EXPECT_GT(ignored, 10) << "the timeline retriggers running planes";
    ExpectReckonedAsPlayed(marks, played, "thick timeline");
}

} // namespace
