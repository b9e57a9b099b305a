#include "common/KGL_MusicFormat.h"

#include <gtest/gtest.h>

// The sizes every clock and the timeline derive from a file's own rate and channel count.
TEST(MusicFormat, SizesFollowTheFilesRateAndChannels)
{
    struct Row {
        int rate, channels, frame, second;
        uint32_t step;
    };
    const Row rows[] = {
        {44100, 2, 4, 176400, 7056},  // the production's music
        {48000, 2, 4, 192000, 7680},
        {48000, 1, 2, 96000, 3840},
        {22050, 2, 4, 88200, 3528},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(MusicFrameBytes(r.channels), r.frame) << r.rate << "/" << r.channels;
        EXPECT_EQ(MusicSecondBytes(r.rate, r.channels), r.second) << r.rate << "/" << r.channels;
        EXPECT_EQ(MusicStepBytes(r.rate, r.channels), r.step) << r.rate << "/" << r.channels;
    }
    EXPECT_EQ(kMusicStepBytes, 7056u);
    EXPECT_EQ(kStepMilliseconds * kStepsPerSecond, 1000u);
}

// --start T draws from step ceil(T x 25) + 1; the steps before it stand earlier than T.
TEST(MusicFormat, FirstDrawnStepOfAStartTime)
{
    const std::pair<double, uint32_t> rows[] = {
        {0.0, 1},   {-3.0, 1},  {0.001, 2}, {0.039, 2}, {0.04, 2},     {0.041, 3},
        {0.12, 4},  {1.0, 26},  {1.02, 27}, {83.5, 2089}, {250.0, 6251},
    };
    for (const auto& [seconds, step] : rows) {
        EXPECT_EQ(FirstDrawnStep(seconds), step) << seconds;
        EXPECT_EQ(StepPosition(step, kMusicStepBytes), uint64_t(step - 1) * 7056u) << seconds;
    }
}

// The quick rule agrees with the drawn-step comparison it stands for at every millisecond of
// five minutes: the first drawn step is drawn, the one before it is not.
TEST(MusicFormat, FirstDrawnStepIsTheFirstStepTheRunDraws)
{
    for (int millis = 1; millis <= 300000; ++millis) {
        const double seconds = millis / 1000.0;
        const uint32_t first = FirstDrawnStep(seconds);
        ASSERT_TRUE(StepIsDrawn(first, seconds)) << seconds;
        ASSERT_FALSE(StepIsDrawn(first - 1, seconds)) << seconds;
        ASSERT_GE(StepTime(first), seconds - 1e-9) << seconds;
    }
}

TEST(MusicFormat, AStartBeyondAnyMusicDoesNotWrap)
{
    EXPECT_EQ(FirstDrawnStep(1e12), UINT32_MAX);
    EXPECT_EQ(StepsIn(1.0), 25);
    EXPECT_EQ(StepsIn(-10.0), -250);
}
