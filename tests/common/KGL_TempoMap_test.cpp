// bar.beat against seconds through the downbeat and the tempo changes, both ways.
#include "common/KGL_Number.h"
#include "common/KGL_TempoMap.h"

#include <gtest/gtest.h>

namespace {

// 120 bpm in 4/4 from a downbeat at 1.5 s, 60 bpm from bar 3 (4 s later), 240 bpm from bar 4.
TempoMap ChangingMap()
{
    TempoMap map(120.0, 4, 1.5);
    EXPECT_TRUE(map.ChangeAt(8.0, 60.0));
    EXPECT_TRUE(map.ChangeAt(12.0, 240.0));
    return map;
}

TEST(TempoMap, BarBeatsFallThroughTheDownbeatAndTheChanges)
{
    const TempoMap map = ChangingMap();
    const struct {
        BarBeat at;
        double seconds;
        const char* text;
    } cases[] = {
        {{1, 1, 1}, 1.5, "1.1.1"},
        {{1, 2, 1}, 2.0, "1.2.1"},
        {{1, 2, 3}, 2.25, "1.2.3"},
        {{3, 1, 1}, 5.5, "3.1.1"},   // the first change: 8 beats at 120
        {{3, 2, 1}, 6.5, "3.2.1"},   // a beat at 60 is a second
        {{4, 1, 1}, 9.5, "4.1.1"},
        {{4, 3, 1}, 10.0, "4.3.1"},  // a beat at 240 is a quarter second
        {{0, 4, 1}, 1.0, "0.4.1"},   // before the downbeat the first tempo runs backwards
        {{0, 1, 1}, -0.5, "0.1.1"},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(map.SecondsOf(c.at), c.seconds) << c.text;
        EXPECT_EQ(FormatBarBeat(c.seconds, map, true), c.text) << c.seconds;
        EXPECT_NEAR(map.BeatAt(c.seconds), map.BeatOf(c.at), 1e-12) << c.text;
    }
    EXPECT_EQ(FormatBarBeat(6.49999, map), "3.1");
    EXPECT_EQ(map.BeatsPerMinuteAt(6.0), 60.0);
    EXPECT_EQ(map.BeatsPerMinuteAt(9.5), 240.0);
    EXPECT_EQ(map.BeatsPerMinuteAt(0.0), 120.0);
}

TEST(TempoMap, AChangeMustComeAfterTheLastOne)
{
    TempoMap map(100.0, 3);
    EXPECT_FALSE(map.ChangeAt(0.0, 90.0)) << "the first tempo holds from the downbeat";
    EXPECT_TRUE(map.ChangeAt(6.0, 90.0));
    EXPECT_FALSE(map.ChangeAt(6.0, 80.0));
    EXPECT_FALSE(map.ChangeAt(9.0, 0.0));
    EXPECT_EQ(map.Changes().size(), 1u);
    EXPECT_EQ(FormatBarBeat(1.0, TempoMap(0.0, 4)), "");
}

// A map of one tempo from 0 reckons exactly as beats x 60 / tempo, so old timelines keep their bytes.
TEST(TempoMap, OneTempoFromZeroIsBeatsTimesSixtyOverTheTempo)
{
    for (const double bpm : {120.0, 128.0, 93.7, 174.0}) {
        const TempoMap map(bpm, 4);
        for (int beat = 0; beat < 2000; beat += 7)
            EXPECT_EQ(map.SecondsOfBeat(beat + 0.25), (beat + 0.25) * 60.0 / bpm) << bpm << " " << beat;
    }
}

} // namespace
