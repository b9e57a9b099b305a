// Written time is seen time: each line of a text timeline, at a time on the step grid, fires its
// events on the step at that time (step T x 25 + 1), whatever way the time is written, as a
// headless run's trace shows it; the events of one line fire on the steps before it, one a step.
#include "engine/KGL_EventTable.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kRunLimitMs = 180000;

int Event(const char* name)
{
    return FindEvent(std::string_view(name))->number;
}

// The (step, event) of each "step S pos P event E NAME" line of a trace.
std::vector<std::pair<int, int>> Fired(const std::string& out)
{
    std::vector<std::pair<int, int>> fired;
    for (const std::string& line : OutputLines(out)) {
        std::istringstream words(line);
        std::string step, pos, event;
        int s = 0, e = 0;
        long p = 0;
        if (words >> step >> s >> pos >> p >> event >> e && step == "step")
            fired.emplace_back(s, e);
    }
    return fired;
}

TEST(WrittenTime, EachLineFiresOnTheStepAtItsTimeInATracedRun)
{
    const struct {
        const char* what;
        const char* text;
        std::vector<std::pair<int, int>> fired;  // step, event
    } cases[] = {
        {"bar.beat at 120",
         "tempo 120\n1.3 white-flash\n2.1 black-flash\n4.3 camera-1\n",
         {{26, Event("white-flash")}, {51, Event("black-flash")}, {176, Event("camera-1")}}},
        {"seconds and minutes:seconds",
         "1s white-flash\n0:03.520 black-flash\n7.04s camera-2\n",
         {{26, Event("white-flash")}, {89, Event("black-flash")}, {177, Event("camera-2")}}},
        {"several events on one line end on its step",
         "tempo 120\n2.1 camera-1 over-layer-0 white-flash\n0:04.000 camera-2 black-flash\n",
         {{49, Event("camera-1")}, {50, Event("over-layer-0")}, {51, Event("white-flash")},
          {100, Event("camera-2")}, {101, Event("black-flash")}}},
        {"a downbeat and a tempo change",
         "tempo 150\ndownbeat 0:00.200\ntempo 100 at 3.1\n1.1 white-flash\n3.1 black-flash\n3.2 white-flash\n",
         {{6, Event("white-flash")}, {86, Event("black-flash")}, {101, Event("white-flash")}}},
        {"a time off the step grid fires on the first step at or after it",
         "tempo 128\n2.1 white-flash\n",
         {{48, Event("white-flash")}}},  // 1.875 s is 46.875 steps: step 48 stands at 1.88 s
        // The white flash peaks 9 steps after it fires, the black one 4: the marks land that much earlier.
        {"@peak puts the effect's peak on the line's time",
         "tempo 120\n2.1 white-flash@peak\n0:04.000 camera-1 black-flash@peak\n",
         {{42, Event("white-flash")}, {96, Event("camera-1")}, {97, Event("black-flash")}}},
        {"a mark at 0 fires on the first step after the start",
         "0:00.000 scene-drim\n",
         {{2, Event("scene-drim")}}},
    };
    for (const auto& c : cases) {
        const std::string path = TempPath("written-time.txt");
        std::ofstream(path, std::ios::trunc) << c.text;
        const ProcessResult r = RunProcess({BinPath("kaplo"), "--headless", "--trace", "--resolution", "64x48", "--steps",
                                            "220", "--data", BuildPath("production"), "--timeline", path},
                                           kRunLimitMs);
        ASSERT_FALSE(r.timedOut) << c.what;
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(Fired(r.out), c.fired) << c.what << "\n" << r.out;
    }
}

// A mark at or after the music's end never fires: the player says how many in one line at start.
TEST(WrittenTime, ThePlayerCountsTheMarksAfterTheMusicsEnd)
{
    const struct {
        const char* text;
        const char* line;  // "" for none
    } cases[] = {
        {"1s white-flash\n2:40.000 camera-1\n170s camera-2\n3:00.000 white-flash\n", "kaplo: 3 marks after the music's end: they never fire\n"},
        {"1s white-flash\n2:39.960 camera-1\n", ""},  // the production's song is 160 s long
    };
    for (const auto& c : cases) {
        const std::string path = TempPath("after-the-end.txt");
        std::ofstream(path, std::ios::trunc) << c.text;
        const ProcessResult r = RunProcess({BinPath("kaplo"), "--headless", "--resolution", "64x48", "--steps", "30",
                                            "--data", BuildPath("production"), "--timeline", path},
                                           kRunLimitMs);
        ASSERT_EQ(r.status, 0) << r.err;
        if (*c.line) {
            EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        }
        size_t lines = 0;
        for (size_t at = r.err.find("after the music's end"); at != std::string::npos;
             at = r.err.find("after the music's end", at + 1))
            ++lines;
        EXPECT_EQ(lines, *c.line ? 1u : 0u) << r.err;
    }
}

} // namespace
