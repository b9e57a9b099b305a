// The decompiled timeline gives the clock back: a meter other than the default is written even
// without a tempo, so the text compiles back to the same clock.
#include "engine/KGL_Timeline.h"

#include <gtest/gtest.h>

namespace {

TEST(TimelinePromises, TheDecompiledTextCompilesBackToTheSameClock)
{
    const struct {
        bool tempoKnown;
        double bpm;
        int meter, rate, channels;
    } clocks[] = {
        {false, 120.0, 3, kMusicRate, kMusicChannels},
        {false, 120.0, 4, 22050, 1},
        {true, 93.5, 7, kMusicRate, kMusicChannels},
        {false, 120.0, 4, kMusicRate, kMusicChannels},
    };
    for (const auto& c : clocks) {
        TimelineClock clock;
        clock.tempoKnown = c.tempoKnown;
        clock.beatsPerMinute = c.bpm;
        clock.beatsPerBar = c.meter;
        clock.sampleRate = c.rate;
        clock.channels = c.channels;
        const std::vector<Mark> marks = {{0, 20}, {MarkPosition(clock.BytesPerSecond()), 21}};  // as the compiler stores 1 s
        const std::string text = DecompileTimeline(marks, clock);
        const TimelineResult back = CompileTimeline(text);
        ASSERT_TRUE(back.Ok()) << back.error << "\n" << text;
        EXPECT_EQ(back.clock.beatsPerBar, c.meter) << text;
        EXPECT_EQ(back.clock.tempoKnown, c.tempoKnown) << text;
        EXPECT_EQ(back.clock.beatsPerMinute, c.bpm) << text;
        EXPECT_EQ(back.clock.sampleRate, c.rate) << text;
        EXPECT_EQ(back.clock.channels, c.channels) << text;
        ASSERT_EQ(back.marks.size(), marks.size()) << text;
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(back.marks[i].time, marks[i].time) << text;
            EXPECT_EQ(back.marks[i].event, marks[i].event) << text;
        }
    }
}

} // namespace
