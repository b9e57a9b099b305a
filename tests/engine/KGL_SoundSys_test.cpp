// SoundSys over the virtual clock of headless runs: the end test and the loop restart.
#include "engine/KGL_SoundSys.h"
#include "run/KGL_RunMusic.h"
#include "tests/engine/KGL_MusicFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

namespace {
// 0.1 s of 44.1 kHz stereo: 17640 bytes, so the stream ends on step 4 (3 × 7056 > 17640).
std::string ShortMusic()
{
    const std::string path = TempPath("short.mp3");
    // The 4410 frames of two 16-bit channels give 4410 × 4 = 17640 bytes. A failed write becomes
    // an empty path, which each caller asserts against before playing.
    if (WriteTestMp3(path, 44100, 2, 4410).empty())
        return "";
    return path;
}
} // namespace

TEST(SoundSys, EndsOnTheFirstStepAtTheLength)
{
    const std::string path = ShortMusic();
    ASSERT_FALSE(path.empty());
    VirtualMusicClock clock;
    SoundSys music;
    music.UseSource(MusicSourceOf(clock));
    music.PlayStream(path.c_str());
    ASSERT_TRUE(music.HasEnd());
    ASSERT_EQ(music.StreamLength(), 17640u);
    // Step n reads (n - 1) × 7056 until the length caps it: step 4 would be 21168 and reads 17640,
    // and step 5 stays there, so without the loop switch the end test keeps answering 1.
    const uint32_t positions[] = {0, 7056, 14112, 17640, 17640};
    const uint8_t ends[] = {0, 0, 0, 1, 1};
    for (int step = 1; step <= 5; ++step) {
        clock.SetStep(step);
        EXPECT_EQ(music.GetPosition(), positions[step - 1]) << "step " << step;
        EXPECT_EQ(music.CheckEnd(), ends[step - 1]) << "step " << step;
    }
    EXPECT_EQ(music.restarted, 0);
    music.Stop();
    // Stopping takes the position back to 0, below the length, so the end test answers 0 again
    // although the clock still stands at step 5.
    EXPECT_EQ(music.GetPosition(), 0u);
    EXPECT_EQ(music.CheckEnd(), 0);
}

TEST(SoundSys, LoopRestartsOnceAndAnswersZero)
{
    const std::string path = ShortMusic();
    ASSERT_FALSE(path.empty());
    VirtualMusicClock clock;
    SoundSys music;
    music.UseSource(MusicSourceOf(clock));
    music.loopMusic = 1;
    music.PlayStream(path.c_str());
    int restarts = 0;
    for (int step = 1; step <= 12; ++step) {
        clock.SetStep(step);
        EXPECT_EQ(music.CheckEnd(), 0) << "step " << step;
        // The flag is read after CheckEnd, because with the loop switch on the answer stays 0 and
        // only the flag tells that the music ended.
        if (music.restarted) {
            ++restarts;
            EXPECT_EQ(step % 3, 1) << "ends at steps 4, 7 and 10: three steps a playing";
            EXPECT_EQ(music.GetPosition(), 0u) << "played again from the start";
            // Lowered here so that one restart is not counted again on the next step.
            music.restarted = 0;  // as the engine lowers it after its restart
        }
    }
    // Step 13 would bring the fourth end, just past the loop's last step.
    EXPECT_EQ(restarts, 3);
    music.PlayStream(path.c_str());
    EXPECT_EQ(music.restarted, 0);
}

TEST(SoundSys, WithoutAReadableFileThereIsNoEnd)
{
    VirtualMusicClock clock;
    SoundSys music;
    music.UseSource(MusicSourceOf(clock));
    // Capturing has to start before PlayStream, which reports the unreadable file on stderr.
    testing::internal::CaptureStderr();
    music.PlayStream(TempPath("missing.mp3").c_str());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("missing.mp3: the music cannot be read"), std::string::npos) << said;
    EXPECT_FALSE(music.HasEnd());
    // The last step tried is 1941, at position 13688640, so the count is shown to run on uncapped.
    for (int step = 1; step < 2000; step += 97) {
        clock.SetStep(step);
        EXPECT_EQ(music.GetPosition(), (step - 1) * 7056u);
        EXPECT_EQ(music.CheckEnd(), 0);
    }
}

TEST(SoundSys, WithoutASourceThePositionStaysZero)
{
    SoundSys music;
    music.PlayStream("whatever.mp3");
    EXPECT_EQ(music.GetPosition(), 0u);
    EXPECT_EQ(music.CheckEnd(), 0);
    music.Stop();
}
