// A headless run on a small production of its own: the marks fire on the steps the
// virtual clock predicts (position at step k = min((k - 1) * B, L)) and the run ends
// on the step the music reaches its length, or starts over with --loop.
#include "engine/KGL_MarksWriter.h"
#include "tests/engine/KGL_MusicFixture.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {
namespace fs = std::filesystem;

std::string MakeData(const std::string& name, int rate, int channels, int frames,
                     const std::vector<Mark>& marks)
{
    const std::string dir = TempPath(name);
    fs::create_directories(dir + "/escena");
    if (WriteTestMp3(dir + "/escena/TRK-KAPLO.mp3", rate, channels, frames).empty())
        return "";
    if (!WriteMarks((dir + "/escena/actions.bin").c_str(), marks))
        return "";
    return dir;
}
} // namespace

TEST(MusicTrace, HeadlessMarksFireOnTheStepsTheVirtualClockPredicts)
{
    struct Case {
        const char* name;
        int rate, channels, frames;
        std::vector<Mark> marks;
        std::vector<std::string> options;
        const char* trace;
    };
    const std::vector<Case> cases = {
        // B = 7056, L = 17640: positions 0, 7056, 14112, 17640; the run ends on step 4.
        {"stereo", 44100, 2, 4410, {{0, 600}, {7056, 601}, {7056, 602}, {17640, 603}}, {},
         "step 2 pos 7056 event 600\n"
         "step 3 pos 14112 event 601\n"
         "step 4 pos 17640 event 602\n"},
        // B = 1764, L = 8820: the mark at 5000 fires at 7056 on step 5; the run ends on step 6.
        {"mono", 22050, 1, 4410, {{0, 600}, {1764, 601}, {1764, 602}, {5000, 603}}, {},
         "step 2 pos 1764 event 600\n"
         "step 3 pos 3528 event 601\n"
         "step 4 pos 5292 event 602\n"
         "step 5 pos 7056 event 603\n"},
        // With the loop the music restarts on step 4 and the marks fire again from the first.
        {"loop", 44100, 2, 4410, {{0, 600}, {10000, 601}}, {"--loop", "--steps", "9"},
         "step 2 pos 7056 event 600\n"
         "step 3 pos 14112 event 601\n"
         "step 5 pos 7056 event 600\n"
         "step 6 pos 14112 event 601\n"
         "step 8 pos 7056 event 600\n"
         "step 9 pos 14112 event 601\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = MakeData(std::string("trace-") + c.name, c.rate, c.channels, c.frames, c.marks);
        ASSERT_FALSE(dir.empty());
        std::vector<std::string> args = {BinPath("kaplo"), "--headless", "--resolution", "32x24", "--trace", "--data", dir};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult run = RunProcess(args, kProgramLimitMs);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.trace) << run.err;
    }
}

TEST(MusicTrace, WithoutMusicTheTimelineRunsOnWithNoEnd)
{
    const std::string dir = TempPath("trace-silent");
    fs::create_directories(dir + "/escena");
    const std::vector<Mark> marks = {{100000, 600}};
    ASSERT_TRUE(WriteMarks((dir + "/escena/actions.bin").c_str(), marks));
    // B = 7056 and no end: 100000 is passed at step 16 (15 × 7056 = 105840); --steps stops the run.
    const ProcessResult run = RunProcess(
        {BinPath("kaplo"), "--headless", "--resolution", "32x24", "--trace", "--steps", "40", "--data", dir},
        kProgramLimitMs);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "step 16 pos 105840 event 600\n");
    EXPECT_NE(run.err.find("escena/TRK-KAPLO.mp3: the music cannot be read"), std::string::npos) << run.err;
}
