// --timeline outside the studio: a headless run plays the text's marks in place of the marks
// file, and a timeline that cannot be played stops the run with a line saying why.
#include "engine/KGL_EventTable.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

constexpr int kRunLimitMs = 180000;

std::string Event(const char* name)
{
    return std::to_string(FindEvent(std::string_view(name))->number);
}

ProcessResult HeadlessWithTimeline(const std::string& timeline, int steps)
{
    return RunProcess({BinPath("kaplo"), "--headless", "--trace", "--resolution", "64x48", "--steps",
                       std::to_string(steps), "--data", BuildPath("production"), "--timeline", timeline},
                      kRunLimitMs);
}

TEST(TimelineOption, AHeadlessRunFiresTheMarksOfTheText)
{
    const std::string path = TempPath("option-timeline.txt");
    std::ofstream(path, std::ios::trunc) << "# three marks\n0:01.000 white-flash\n\n2s black-flash\n0:03.000 white-flash\n";
    const ProcessResult r = HeadlessWithTimeline(path, 100);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> fired;
    for (const std::string& line : OutputLines(r.out))
        if (line.rfind("step ", 0) == 0)
            fired.push_back(line);
    // A mark fires on the step at its written time (25 steps a second, step 1 at 0).
    const std::vector<std::string> expected = {
        "step 26 pos 176400 event " + Event("white-flash") + " white-flash",
        "step 51 pos 352800 event " + Event("black-flash") + " black-flash",
        "step 76 pos 529200 event " + Event("white-flash") + " white-flash",
    };
    EXPECT_EQ(fired, expected) << r.out;
}

// A plain run in a window (on a private X server) plays the text's marks too, in their order.
TEST(TimelineOption, AWindowedRunFiresTheMarksOfTheText)
{
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    const std::string path = TempPath("window-timeline.txt");
    std::ofstream(path, std::ios::trunc) << "0:01.000 white-flash\n2s black-flash\n0:03.000 white-flash\n";
    const ProcessResult r = RunProcess({BinPath("kaplo"), "--go", "--window", "--no-sound", "--trace", "--resolution",
                                        "320x240", "--steps", "110", "--data", BuildPath("production"), "--timeline",
                                        path},
                                       kRunLimitMs);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> events;
    for (const std::string& line : OutputLines(r.out))
        if (line.rfind("step ", 0) == 0)
            events.push_back(line.substr(line.find(" event ") + 7, line.rfind(' ') - line.find(" event ") - 7));
    EXPECT_EQ(events, (std::vector<std::string>{Event("white-flash"), Event("black-flash"), Event("white-flash")}))
        << r.out;
}

TEST(TimelineOption, ATimelineThatCannotBePlayedStopsTheRunWithTheReason)
{
    const std::string broken = TempPath("broken-timeline.txt");
    std::ofstream(broken) << "1.1 white-flash\n2.1 no-such-event\n";
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {TempPath("no-such-timeline.txt"), "no-such-timeline.txt: cannot read the timeline"},
        {broken, "broken-timeline.txt: line 2: unknown event name 'no-such-event'"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = HeadlessWithTimeline(c.path, 5);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("step "), std::string::npos) << r.out;
    }
}

std::vector<std::vector<uint8_t>> Frames(const std::vector<std::string>& extra, const std::string& name)
{
    const std::string dir = TempPath(name);
    std::filesystem::remove_all(dir);
    std::vector<std::string> argv = {BinPath("kaplo"), "--headless", "--resolution", "64x48", "--steps", "120",
                                     "--data", BuildPath("production"), "--frames", dir};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const ProcessResult r = RunProcess(argv, kRunLimitMs);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<uint8_t>> frames;
    for (int step = 1; step <= 120; ++step) {
        char file[32];
        std::snprintf(file, sizeof file, "/frame_%06d.png", step);
        std::ifstream in(dir + file, std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        EXPECT_FALSE(frames.back().empty()) << file;
    }
    return frames;
}

// The production's marks file is compiled from its own text: --frames with that text draws
// the very frames of a run without it, and a text without marks draws others.
TEST(TimelineOption, FramesFollowTheTextTimeline)
{
    const std::vector<std::vector<uint8_t>> plain = Frames({}, "frames-plain");
    const std::vector<std::vector<uint8_t>> text =
        Frames({"--timeline", SourcePath("tools/content/timeline.txt")}, "frames-text");
    EXPECT_TRUE(plain == text);
    const std::string empty = TempPath("no-marks.txt");
    std::ofstream(empty) << "# nothing fires\ntempo 120\n";
    EXPECT_FALSE(plain == Frames({"--timeline", empty}, "frames-empty"));
}

} // namespace
