// The calibration pattern: a click at the start of every beat and silence between,
// the flash on the step whose music passes a click, the offset kept within range.
#include "app/KGL_Calibrate.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Calibrate, ClicksStartEveryBeatWithSilenceBetween)
{
    const int rate = 8000;
    const std::vector<int16_t> pcm = CalibrationClicks(rate, 3, 500);
    ASSERT_EQ(pcm.size(), 3u * 4000u * 2u);
    for (size_t beat = 0; beat < 3; ++beat) {
        const size_t at = beat * 4000 * 2;
        int loudest = 0;
        for (size_t i = at; i < at + 80 * 2; ++i)  // the first 10 ms
            loudest = std::max(loudest, std::abs(static_cast<int>(pcm[i])));
        EXPECT_GT(loudest, 10000) << "beat " << beat;
        for (size_t i = at + 100 * 2; i < at + 4000 * 2; ++i)
            ASSERT_EQ(pcm[i], 0) << "beat " << beat << " sample " << i;
        EXPECT_EQ(pcm[at], pcm[at + 1]) << "both channels";
    }
}

TEST(Calibrate, TheFlashIsOnTheStepThatPassesAClick)
{
    struct Case {
        uint64_t before, now;
        bool flash;
    };
    const uint64_t beat = 88200;
    const Case cases[] = {
        {0, 0, false},        {0, 7056, true},            // the click at 0 shows once the music runs
        {7056, 14112, false}, {81144, 88200, false},      // a step that ends on the click has not passed it
        {81144, 88204, true}, {88200, 95256, true},
        {95256, 300000, true}, {176400, 176400, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClickBetween(c.before, c.now, beat), c.flash) << c.before << ".." << c.now;
}

TEST(Calibrate, KeysMoveTheOffsetWithinItsRange)
{
    EXPECT_EQ(NudgedOffset(0, 1), kCalibrationOffsetStep);
    EXPECT_EQ(NudgedOffset(0, -1), -kCalibrationOffsetStep);
    EXPECT_EQ(NudgedOffset(kMaximumAudioOffset, 1), kMaximumAudioOffset);
    EXPECT_EQ(NudgedOffset(-kMaximumAudioOffset, -1), -kMaximumAudioOffset);
}
