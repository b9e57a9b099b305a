// What a timeline will not do as written: marks after the music's end, marks moved off their
// step by sharing it, flashes their plane ignores; from the compiler's marks and from
// `kaplo-timeline compile`'s output.
#include "common/KGL_File.h"
#include "engine/KGL_Envelopes.h"
#include "engine/KGL_EventTable.h"
#include "engine/KGL_MarkTiming.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"
#include "tools/makers/KGL_Mp3Encode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kSecond = 176400;

std::vector<std::string> WarningsOf(const std::string& text, uint64_t musicEnd = 0)
{
    const TimelineResult compiled = CompileTimeline(text);
    EXPECT_TRUE(compiled.Ok()) << compiled.error;
    return CheckTimeline(compiled, musicEnd).lines;
}

TEST(TimelineCheck, MarksSharingAStepFireOnTheStepsAfterIt)
{
    const TimelineResult compiled = CompileTimeline("1s white-flash\n1s camera-1\n1s camera-2\n2s camera-3\n");
    ASSERT_TRUE(compiled.Ok());
    EXPECT_EQ(FiringSteps(compiled.marks, compiled.clock.BytesPerStep()), (std::vector<uint32_t>{26, 27, 28, 51}));
    EXPECT_EQ(CheckTimeline(compiled, 0).lines,
              (std::vector<std::string>{"line 2: camera-1 fires on step 27 (0:01.040), 1 after its own step 26, which it shares",
                                        "line 3: camera-2 fires on step 28 (0:01.080), 2 after its own step 26, which it shares"}));
    // The events of one line are placed on the steps before its time: nothing shared.
    EXPECT_TRUE(WarningsOf("1s camera-1 camera-2 white-flash\n").empty());
}

TEST(TimelineCheck, AFlashWhilePlaneStillRunsIsIgnored)
{
    const int cycle = EnvelopeOf(FindEvent(std::string_view("white-flash"))->number).CycleSteps();
    ASSERT_EQ(cycle, 27);
    // Triggered on the cycle's last step the plane still runs; one step later it is idle.
    EXPECT_EQ(WarningsOf("1s white-flash\n2.04s white-flash\n"),
              (std::vector<std::string>{"line 2: white-flash on step 52 (0:02.040) is ignored: its plane is still running the flash before it"}));
    EXPECT_TRUE(WarningsOf("1s white-flash\n2.08s white-flash\n").empty());
    // Another plane made live freezes the first one's cycle: it still runs when triggered again.
    EXPECT_EQ(WarningsOf("1s white-flash\n1.2s black-flash\n4s white-flash\n"),
              (std::vector<std::string>{"line 3: white-flash on step 101 (0:04.000) is ignored: its plane is still running the flash before it"}));
    EXPECT_TRUE(WarningsOf("1s white-flash\n1.2s camera-1\n2.08s white-flash\n").empty()) << "a camera leaves the plane live";
}

TEST(TimelineCheck, MarksAtOrAfterTheMusicsEndAreCounted)
{
    const TimelineResult compiled = CompileTimeline("1s white-flash\n2s camera-1\n3s camera-2 camera-3\n");
    ASSERT_TRUE(compiled.Ok());
    const TimelineWarnings warnings = CheckTimeline(compiled, 2 * kSecond);
    EXPECT_EQ(warnings.afterEnd, 3);
    EXPECT_EQ(warnings.lines, (std::vector<std::string>{"3 marks after the music's end"}));
    // camera-2 is placed a step before its line's time: it still fires when the music ends at 3 s.
    EXPECT_EQ(CheckTimeline(compiled, 3 * kSecond).lines, (std::vector<std::string>{"1 mark after the music's end"}));
    EXPECT_EQ(CheckTimeline(compiled, 3 * kSecond - 7056).lines, (std::vector<std::string>{"2 marks after the music's end"}));
    EXPECT_EQ(AfterEndText(1), "1 mark after the music's end");
    EXPECT_TRUE(CheckTimeline(compiled, 0).lines.empty()) << "no music, no end";
}

// The production's timeline over a 60 s song: kaplo-timeline compile counts the marks that never fire.
TEST(TimelineCheck, CompileCountsTheMarksAfterTheEndOfAShortSong)
{
    std::vector<uint8_t> text;
    ASSERT_TRUE(ReadWholeFile(SourcePath("tools/content/timeline.txt").c_str(), text));
    const TimelineResult production = CompileTimeline(std::string(text.begin(), text.end()));
    ASSERT_TRUE(production.Ok());
    int after = 0;
    for (const Mark& mark : production.marks)
        after += WrittenPosition(mark.time) >= 60 * kSecond ? 1 : 0;
    ASSERT_GT(after, 0);

    const std::string song = TempPath("sixty-seconds.mp3");
    const std::vector<uint8_t> mp3 = EncodeMp3(std::vector<int16_t>(60 * 44100 * 2, 0), 44100, 64);
    ASSERT_FALSE(mp3.empty());
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(mp3.data()), std::streamsize(mp3.size()));
    const std::string marks = TempPath("sixty-seconds.bin");
    const ProcessResult r = RunProcess({BinPath("kaplo-timeline"), "compile", SourcePath("tools/content/timeline.txt"),
                                        marks, "--music", song},
                                       60000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + std::to_string(after) + " marks after the music's end\n"), std::string::npos) << r.err;
    const ProcessResult whole = RunProcess({BinPath("kaplo-timeline"), "compile", SourcePath("tools/content/timeline.txt"),
                                            marks, "--music", BuildPath("production/escena/TRK-KAPLO.mp3")},
                                           60000);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err.find("after the music's end"), std::string::npos) << whole.err;
}

} // namespace
