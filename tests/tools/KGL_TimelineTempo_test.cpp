// The music's own time in the text timeline: a first downbeat and tempo changes at bars, read
// the same way by the compiler and the decompiler; a text with only a tempo keeps its bytes.
#include "engine/KGL_MarksWriter.h"
#include "engine/KGL_Timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The byte position of a music time, as the compiler rounds it: the nearest sample frame.
uint32_t FrameBytes(double seconds)
{
    return static_cast<uint32_t>(std::llround(seconds * 44100.0) * 4);
}

TEST(TimelineTempo, BarBeatCountsFromTheDownbeatThroughTheTempoChanges)
{
    const struct {
        const char* text;
        double seconds;  // where the text's one mark is written
    } cases[] = {
        {"tempo 120\ndownbeat 0:01.234\n1.1 white-flash", 1.234},
        {"tempo 120\noffset 1.234s\n1.2 white-flash", 1.734},
        {"tempo 120\ndownbeat 1.5\n1.1.3 white-flash", 1.75},
        {"tempo 120\ndownbeat 0:02.000\n3s white-flash", 3.0},  // seconds stay music time
        // 120 from the downbeat, 60 from bar 3: bar 3 at 4 s, a beat a second after it.
        {"tempo 120\ntempo 60 at 3.1\n3.3 white-flash", 6.0},
        {"tempo 120\ntempo 60 at 3.1\n2.4 white-flash", 3.5},
        {"tempo 120\nmeter 3\ndownbeat 0:00.500\ntempo 240 at 2.2\n3.1 white-flash", 0.5 + 2.0 + 0.5},
        {"tempo 128 at 33.1\n33.2 white-flash", 64.0 + 60.0 / 128.0},  // the changes count from 120 without a tempo line
    };
    for (const auto& c : cases) {
        const TimelineResult r = CompileTimeline(c.text);
        ASSERT_TRUE(r.Ok()) << c.text << ": " << r.error;
        ASSERT_EQ(r.marks.size(), 1u) << c.text;
        EXPECT_EQ(WrittenPosition(r.marks[0].time), FrameBytes(c.seconds)) << c.text;
    }
}

TEST(TimelineTempo, DownbeatAndTempoChangesRoundTripByteForByte)
{
    const char* texts[] = {
        "tempo 128\nmeter 4\ndownbeat 0:01.234\ntempo 140 at 33.1\ntempo 96.5 at 41.3.2\n"
        "1.1 scene-drim white-flash\n32.4.4 camera-1\n33.1 white-flash\n41.3.2 black-flash\n1:59.000 camera-0\n",
        "tempo 93.7\nmeter 3\noffset 0.3712s\n2.1 white-flash\n9.2.3 camera-2 white-flash\n",
        "downbeat 12.5\n1.1 white-flash\n",
    };
    for (const char* text : texts) {
        const std::string source = text;
        const TimelineResult first = CompileTimeline(source);
        ASSERT_TRUE(first.Ok()) << source << first.error;
        const std::string decompiled = DecompileTimeline(ParseMarks(EncodeMarks(first.marks)).marks, first.clock);
        const TimelineResult back = CompileTimeline(decompiled);
        ASSERT_TRUE(back.Ok()) << decompiled << back.error;
        EXPECT_EQ(EncodeMarks(back.marks), EncodeMarks(first.marks)) << decompiled;
        EXPECT_EQ(back.clock.downbeatSeconds, first.clock.downbeatSeconds) << decompiled;
        ASSERT_EQ(back.clock.changes.size(), first.clock.changes.size()) << decompiled;
        EXPECT_EQ(DecompileTimeline(back.marks, back.clock), decompiled);
    }
    const TimelineResult first = CompileTimeline(texts[0]);
    const std::string decompiled = DecompileTimeline(first.marks, first.clock);
    EXPECT_EQ(decompiled.rfind("tempo 128\nmeter 4\ndownbeat 0:01.234\ntempo 140 at 33.1\ntempo 96.5 at 41.3.2\n", 0), 0u)
        << decompiled;
    const TimelineResult plain = CompileTimeline(texts[2]);
    EXPECT_EQ(DecompileTimeline(plain.marks, plain.clock).rfind("downbeat 0:12.500\n", 0), 0u);
}

// A text with a tempo alone lands where beats x 60 / tempo always put it, and decompiles with no
// line it did not have.
TEST(TimelineTempo, AnOldTextWithOnlyATempoIsUnchanged)
{
    const char* text = "tempo 128\nmeter 4\n1.1 scene-drim\n2.3.2 white-flash\n17.1 camera-1 black-flash\n";
    const TimelineResult r = CompileTimeline(text);
    ASSERT_TRUE(r.Ok()) << r.error;
    const double beats[] = {0.0, 4 + 2 + 0.25, 64.0 - 0.0, 64.0};
    ASSERT_EQ(r.marks.size(), 4u);
    for (size_t i : {0u, 1u, 3u})
        EXPECT_EQ(WrittenPosition(r.marks[i].time), FrameBytes(beats[i] * 60.0 / 128.0)) << i;
    const std::string decompiled = DecompileTimeline(r.marks, r.clock);
    EXPECT_EQ(decompiled.rfind("tempo 128\nmeter 4\n1.1  scene-drim", 0), 0u) << decompiled;
    EXPECT_EQ(decompiled.find("downbeat"), std::string::npos);
    EXPECT_EQ(decompiled.find(" at "), std::string::npos);
}

TEST(TimelineTempo, BadDownbeatsAndChangesAreRefusedWithTheirLine)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"downbeat soon\n", "line 1: 'downbeat' needs one time"},
        {"offset\n", "line 1: 'offset' needs one time"},
        {"downbeat 1:75\n", "line 1: 'downbeat' needs one time"},
        {"tempo 128 at 1.1\n", "line 1: tempo change at '1.1' must come after bar 1 beat 1"},
        {"tempo 128 at 9.1\ntempo 100 at 5.1\n", "line 2: tempo change at '5.1' must come after"},
        {"tempo 0 at 9.1\n", "line 1: 'tempo' needs one positive number"},
        {"tempo 128 at 9.5\n", "line 1: time '9.5' out of range"},
        {"tempo 128 at 9.1\nmeter 3\n", "line 2: 'meter' must come before the tempo changes"},
        {"1.1 white-flash\ndownbeat 0:01.000\n", "line 2: 'downbeat' must come before the first mark"},
        {"1.1 white-flash\ntempo 128 at 9.1\n", "line 2: 'tempo' must come before the first mark"},
    };
    for (const auto& c : cases) {
        const TimelineResult r = CompileTimeline(c.text);
        EXPECT_FALSE(r.Ok()) << c.text;
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.text << " gave: " << r.error;
    }
}

} // namespace
