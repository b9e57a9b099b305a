// The video export's frame arithmetic and progress text: which frames each 40 ms
// step owns at every rate, and what the progress report says.
#include "export/KGL_ExportFrames.h"
#include "export/KGL_ExportProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
struct RateCase {
    int fps;
    int steps;
    int frames;       // frames owned by the first `steps` steps
    int mostPerStep;  // the largest number of copies of one step
};

int FramesThroughStep(int steps, int fps)
{
    int frames = 0;
    for (int step = 1; step <= steps; ++step)
        frames += FramesForStep(uint64_t(step), fps);
    return frames;
}

int MostFramesOfOneStep(int steps, int fps)
{
    int most = 0;
    for (int step = 1; step <= steps; ++step)
        most = std::max(most, FramesForStep(uint64_t(step), fps));
    return most;
}
} // namespace

TEST(ExportRate, EveryStepOwnsTheFramesOfItsFortyMilliseconds)
{
    const RateCase cases[] = {
        {25, 250, 250, 1},  // one frame a step
        {50, 250, 500, 2},  // each step twice
        {60, 250, 600, 3},  // 2.4 frames a step: twos and threes
        {30, 5, 6, 2},
        {24, 25, 24, 1},    // fewer frames than steps: one step in 25 has none
        {1, 25, 1, 1},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE("fps " + std::to_string(c.fps));
        EXPECT_EQ(FramesThroughStep(c.steps, c.fps), c.frames);
        EXPECT_EQ(MostFramesOfOneStep(c.steps, c.fps), c.mostPerStep);
    }
}

TEST(ExportRate, FrameTimesFallInsideTheirStep)
{
    // Frame i starts at i / fps seconds; the step that owns it covers [(k - 1) / 25, k / 25).
    for (int fps : {24, 25, 30, 50, 60}) {
        int frame = 0;
        for (int step = 1; step <= 300; ++step) {
            for (int copy = 0; copy < FramesForStep(uint64_t(step), fps); ++copy, ++frame) {
                EXPECT_LE((step - 1) * fps, frame * 25) << fps << " fps, frame " << frame;
                EXPECT_LT(frame * 25, step * fps) << fps << " fps, frame " << frame;
            }
        }
    }
}

TEST(ExportRate, EveryFrameShowsTheStepWhoseFramesHoldIt)
{
    // The one rule read both ways: the step a frame shows (as a segment's range is cut) is the step
    // whose frames (as a step's picture is handed over) hold that frame, a segment's cut included.
    struct Cut {
        int64_t firstFrame;
        int64_t frames;  // negative: to no end
    };
    for (int fps : {1, 7, 24, 25, 30, 50, 60, 120}) {
        for (const Cut cut : {Cut{0, -1}, Cut{37, 61}, Cut{5, 0}}) {
            SCOPED_TRACE(std::to_string(fps) + " fps, frames from " + std::to_string(cut.firstFrame));
            std::vector<int> shownBy(400, 0);
            for (uint64_t step = 1; step <= 400 * 25 / uint64_t(fps) + 2; ++step) {
                const FrameSpan span = FramesOfStep(step, fps, cut.firstFrame, cut.frames);
                EXPECT_EQ(span.Count(), std::max<int64_t>(0, span.end - span.first));
                for (int64_t frame = span.first; frame < span.end && frame < 400; ++frame) {
                    EXPECT_EQ(StepsBeforeFrame(frame, fps) + 1, int64_t(step)) << "frame " << frame;
                    ++shownBy[size_t(frame)];
                }
            }
            for (int64_t frame = 0; frame < 400; ++frame) {
                const bool inCut = frame >= cut.firstFrame && (cut.frames < 0 || frame < cut.firstFrame + cut.frames);
                EXPECT_EQ(shownBy[size_t(frame)], inCut ? 1 : 0) << "frame " << frame;
            }
            EXPECT_GT(ExportFrames(StepsBeforeFrame(399, fps) + 1, fps), 399);
        }
    }
}

TEST(ExportRate, NoFramesForStepZeroOrNoRate)
{
    EXPECT_EQ(FramesForStep(0, 25), 0);
    EXPECT_EQ(FramesForStep(1, 0), 0);
}

TEST(ExportProgressText, KnownLengthShowsPercentFramesSpeedAndTimeLeft)
{
    ExportProgress plain(500, 1000, false);
    // 250 steps (10 s of video) in 5 s: twice real time, 5 s left.
    EXPECT_EQ(plain.Line(250, 500, 5.0), " 50%  frame 500/1000  2.0x real time  0:05 left");
    ExportProgress bar(500, 1000, true);
    const std::string line = bar.Line(250, 500, 5.0);
    EXPECT_EQ(line.rfind("[###############---------------] ", 0), 0u) << line;
    EXPECT_NE(line.find("frame 500/1000"), std::string::npos) << line;
}

TEST(ExportProgressText, UnknownLengthShowsFramesAndSpeedOnly)
{
    ExportProgress plain(-1, -1, false);
    EXPECT_EQ(plain.Line(100, 100, 2.0), "frame 100  2.0x real time");
}
