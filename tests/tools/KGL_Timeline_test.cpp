// The readable timeline: times, names and numbers become exact byte positions
// of the decoded music; faults are refused with their line number.
#include "engine/KGL_EventTable.h"
#include "engine/KGL_Events.h"
#include "engine/KGL_MarksWriter.h"
#include "engine/KGL_Timeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TimeCase {
    const char* text;
    uint32_t bytes;
};

TEST(Timeline, TimesBecomeBytePositionsOfTheDecodedMusic)
{
    // 120 beats a minute, 44.1 kHz stereo: a beat is 22050 frames of 4 bytes.
    const TimeCase cases[] = {
        {"1.1 white-flash", 0},
        {"1.2 white-flash", 88200},
        {"2.1 white-flash", 352800},
        {"1.1.2 white-flash", 22052},       // a sixteenth is 5512.5 frames: rounded to a whole frame
        {"13.3.3 white-flash", 4233600 + 176400 + 44100},
        {"1.5s white-flash", 264600},
        {"0.00001s white-flash", 0},         // rounds to the nearest whole frame
        {"0.0000227s white-flash", 4},
        {"1:02.500 white-flash", 11025000},
        {"tempo 60\nmeter 3\n2.1 white-flash", 3 * 176400},
        {"rate 22050\nchannels 1\n1s white-flash", 44100},
    };
    for (const TimeCase& c : cases) {
        const TimelineResult r = CompileTimeline(c.text);
        ASSERT_TRUE(r.Ok()) << c.text << ": " << r.error;
        ASSERT_EQ(r.marks.size(), 1u) << c.text;
        // Stored one byte before the time's own position, so it fires on the step at that time.
        EXPECT_EQ(r.marks[0].time, MarkPosition(c.bytes)) << c.text;
        EXPECT_EQ(WrittenPosition(r.marks[0].time) % (r.clock.channels * 2), 0u) << c.text;
    }
}

TEST(Timeline, EventsByNameOrNumberInLineOrder)
{
    const TimelineResult r = CompileTimeline("# intro\n\n1.1 scene-drim 5 white-flash  # three marks\n2.1 41\n");
    ASSERT_TRUE(r.Ok()) << r.error;
    ASSERT_EQ(r.marks.size(), 4u);
    EXPECT_EQ(r.marks[0].event, 2);
    EXPECT_EQ(r.marks[1].event, 5);
    EXPECT_EQ(r.marks[2].event, 20);
    EXPECT_EQ(r.marks[3].event, 41);
    EXPECT_EQ(r.lines[0], 3);
    EXPECT_EQ(r.lines[3], 4);
    EXPECT_EQ(r.marks[1].time, r.marks[0].time);
}

// Every row of the event table is reachable by its name, and a decompiled mark shows it again.
TEST(Timeline, EveryEventOfTheTableCompilesByNameAndBack)
{
    for (const EventInfo& row : EventTable()) {
        const TimelineResult r = CompileTimeline(std::string("1.1 ") + row.name + "\n");
        ASSERT_TRUE(r.Ok()) << r.error;
        ASSERT_EQ(r.marks.size(), 1u);
        EXPECT_EQ(r.marks[0].event, row.number) << row.name;
        EXPECT_NE(DecompileTimeline(r.marks, r.clock).find(row.name), std::string::npos) << row.name;
    }
    EXPECT_EQ(FindEvent(std::string_view("no-such-event")), nullptr);
    EXPECT_EQ(FindEvent(5), nullptr) << "event 5 has no action";
}

struct ErrorCase {
    const char* text;
    const char* error;
};

TEST(Timeline, FaultsAreRefusedWithTheirLine)
{
    const ErrorCase cases[] = {
        {"1.1 white-flash\n2.1 whiteflash\n", "line 2: unknown event name 'whiteflash'"},
        {"2.1 white-flash\n\n1.4 black-flash\n", "line 3: time '1.4' is earlier than the line before"},
        {"1.1 640\n", "line 1: event 640 outside 0..639"},
        {"# c\n1.1 -1\n", "line 2: event -1 outside 0..639"},
        {"1.1\n", "line 1: a time needs at least one event"},
        {"1.5 white-flash\n", "line 1: time '1.5' out of range"},
        {"0.1 white-flash\n", "line 1: time '0.1' out of range"},
        {"x.1 white-flash\n", "line 1: bad time 'x.1'"},
        {"1:75 white-flash\n", "line 1: bad time '1:75'"},
        {"30000s white-flash\n", "line 1: time '30000s' beyond the 32-bit music position"},
        {"1.1 white-flash\ntempo 100\n", "line 2: 'tempo' must come before the first mark"},
        {"tempo 0\n", "line 1: 'tempo' needs one positive number"},
        {"1.1 white-flash@peak camera-1\n", "line 1: 'white-flash@peak': @peak goes on the line's last event"},
        {"1.1 nothing@peak\n", "line 1: unknown event name 'nothing'"},
        {"1.1 @peak\n", "line 1: unknown event name '@peak'"},
    };
    for (const ErrorCase& c : cases) {
        const TimelineResult r = CompileTimeline(c.text);
        EXPECT_FALSE(r.Ok()) << c.text;
        EXPECT_TRUE(r.marks.empty()) << c.text;
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.text << " gave: " << r.error;
    }
}

TEST(Timeline, MoreThanTheTableHoldsIsRefused)
{
    std::string text;
    for (int i = 0; i < 641; ++i)
        text += "1.1 white-flash\n";
    EXPECT_FALSE(CompileTimeline(text).Ok());
    text.erase(0, text.find('\n') + 1);
    EXPECT_TRUE(CompileTimeline(text).Ok());
}

// The compiler stops at the mark the marks file has no room for and names its line, however
// much text follows (a runaway file is not compiled whole first).
TEST(Timeline, TheMarkBeyondTheFilesCapacityIsRefusedAtItsOwnLine)
{
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    std::string hundredThousand;
    for (int i = 0; i < 100000; ++i)
        hundredThousand += "1.1 white-flash\n";
    std::string filledThenLine = "# a comment first\n";
    for (int i = 0; i < 638; ++i)
        filledThenLine += "1.1 white-flash\n";
    filledThenLine += "2.1 camera-1 camera-2 white-flash\n3.1 camera-3\n";  // marks 639, 640, 641
    const Case cases[] = {
        {"one mark a line", hundredThousand, "line 641: mark 641"},
        {"the line that crosses the limit", filledThenLine, "line 640: mark 641 ('white-flash')"},
    };
    for (const Case& c : cases) {
        const TimelineResult r = CompileTimeline(c.text);
        EXPECT_FALSE(r.Ok()) << c.what;
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.what << ": " << r.error;
        EXPECT_TRUE(r.marks.empty()) << c.what;
    }
}

// A decompiled timeline carries the clock it was compiled with: its tempo and meter when the tempo
// is known, its format when it is not the default, so bar.beat and the marks mean the same again.
TEST(Timeline, DecompiledTextKeepsTheTempoAndFormat)
{
    struct Case {
        const char* text;
        const char* head;  // what the decompiled text starts with
    };
    const Case cases[] = {
        {"tempo 97.5\nmeter 3\n2.1 white-flash\n5.3 camera-1 black-flash\n", "tempo 97.5\nmeter 3\n2.1  white-flash"},
        {"tempo 97.5\nmeter 3\n1.846s white-flash\n", "tempo 97.5\nmeter 3\n00:01.846  white-flash"},
        {"tempo 120\n1.1 scene-drim\n", "tempo 120\nmeter 4\n1.1  scene-drim"},
        {"rate 22050\nchannels 1\n1s credit-1 credit-2\n", "rate 22050\nchannels 1\n00:01.000  credit-1 credit-2"},
        {"2.1 white-flash\n", "00:02.000  white-flash"},  // no tempo line: none is made up
    };
    for (const Case& c : cases) {
        const TimelineResult first = CompileTimeline(c.text);
        ASSERT_TRUE(first.Ok()) << c.text << first.error;
        const std::string decompiled = DecompileTimeline(ParseMarks(EncodeMarks(first.marks)).marks, first.clock);
        EXPECT_EQ(decompiled.rfind(c.head, 0), 0u) << decompiled;
        const TimelineResult back = CompileTimeline(decompiled);
        ASSERT_TRUE(back.Ok()) << decompiled << back.error;
        EXPECT_EQ(back.clock.beatsPerMinute, first.clock.beatsPerMinute) << decompiled;
        EXPECT_EQ(back.clock.beatsPerBar, first.clock.beatsPerBar) << decompiled;
        EXPECT_EQ(back.clock.tempoKnown, first.clock.tempoKnown) << decompiled;
        EXPECT_EQ(back.clock.sampleRate, first.clock.sampleRate) << decompiled;
        EXPECT_EQ(back.clock.channels, first.clock.channels) << decompiled;
        ASSERT_EQ(back.marks.size(), first.marks.size()) << decompiled;
        // Times come back to the millisecond the text shows them at.
        const int64_t millisecond = first.clock.sampleRate * first.clock.BytesPerFrame() / 1000 + first.clock.BytesPerFrame();
        for (size_t i = 0; i < first.marks.size(); ++i) {
            EXPECT_EQ(back.marks[i].event, first.marks[i].event) << decompiled;
            EXPECT_LE(std::llabs(int64_t(back.marks[i].time) - int64_t(first.marks[i].time)), millisecond) << decompiled;
        }
    }
}

// The last positions of the 32-bit music position decompile to times that compile back inside it,
// whatever the format (rounded to the nearest millisecond, some would read back beyond it).
TEST(Timeline, TheLastPositionsDecompileToTimesThatCompileBack)
{
    struct Format {
        int rate, channels;
    };
    const Format formats[] = {{44100, 2}, {1020, 1}, {1129, 1}, {48000, 2}, {7, 8}};
    for (const Format& f : formats) {
        TimelineClock clock;
        clock.sampleRate = f.rate;
        clock.channels = f.channels;
        const uint32_t frame = uint32_t(clock.BytesPerFrame());
        const uint32_t last = UINT32_MAX / frame * frame;
        for (uint32_t position : {last, last - frame, last - 1000 * frame}) {
            const std::string text = DecompileTimeline({{position, 20}}, clock);
            const TimelineResult back = CompileTimeline(text);
            ASSERT_TRUE(back.Ok()) << text << back.error;
            ASSERT_EQ(back.marks.size(), 1u) << text;
            const int64_t millisecond = int64_t(f.rate) * frame / 1000 + frame;
            EXPECT_LE(std::llabs(int64_t(back.marks[0].time) - int64_t(position)), millisecond) << text;
        }
    }
}

TEST(Timeline, DecompiledTextCompilesBackThroughTheMarksFile)
{
    const char* text = "1.1 scene-drim\n3.2.3 5\n29.1 scene-day stun-on\n1:20.004 black-fade\n";
    const TimelineResult first = CompileTimeline(text);
    ASSERT_TRUE(first.Ok()) << first.error;
    const MarksFileContents read = ParseMarks(EncodeMarks(first.marks));
    ASSERT_EQ(read.marks.size(), first.marks.size());

    const std::string decompiled = DecompileTimeline(read.marks, first.clock);
    EXPECT_NE(decompiled.find("00:00.000  scene-drim"), std::string::npos) << decompiled;
    EXPECT_NE(decompiled.find("01:20.004  black-fade"), std::string::npos) << decompiled;
    const TimelineResult second = CompileTimeline(decompiled);
    ASSERT_TRUE(second.Ok()) << second.error;
    ASSERT_EQ(second.marks.size(), first.marks.size());
    for (size_t i = 0; i < first.marks.size(); ++i) {
        EXPECT_EQ(second.marks[i].time, first.marks[i].time) << i;
        EXPECT_EQ(second.marks[i].event, first.marks[i].event) << i;
    }
}

struct PlacementCase {
    const char* text;
    std::vector<uint32_t> times;
};

TEST(Timeline, TheEventsOfALineEndOnItsTimeOneStepApart)
{
    // A step is 7056 bytes at 44.1 kHz stereo; beat 2.1 is at 352800.
    const PlacementCase cases[] = {
        {"2.1 camera-1 over-layer-0 white-flash", {352800 - 2 * 7056, 352800 - 7056, 352800}},
        {"2.1 white-flash", {352800}},
        // Never before the start of the music...
        {"1.1 scene-drim over-layer-0 camera-0", {0, 0, 0}},
        {"0.05s scene-drim over-layer-0 camera-0", {0, 8820 - 7056, 8820}},
        // ...nor before the mark ahead of them, so the file stays in time order.
        {"2s logo-k\n2.04s logo-a logo-p logo-l", {352800, 352800, 352800, 352800 + 7056}},
        {"2.1 logo-k\n2.1 logo-a", {352800, 352800}},
        // A step of 40 ms at the timeline's own format: 1764 bytes at 22.05 kHz mono.
        {"rate 22050\nchannels 1\n1s credit-1 credit-2", {44100 - 1764, 44100}},
    };
    for (const PlacementCase& c : cases) {
        const TimelineResult r = CompileTimeline(c.text);
        ASSERT_TRUE(r.Ok()) << c.text << ": " << r.error;
        std::vector<uint32_t> times;
        for (const Mark& m : r.marks)
            times.push_back(WrittenPosition(m.time));
        EXPECT_EQ(times, c.times) << c.text;
    }
}

TEST(Timeline, DecompilingGivesTheLinesBackAsWritten)
{
    const char* text = "00:00.000  scene-drim over-layer-0 camera-0 # 2 10 13\n"
                       "00:24.000  camera-3 over-layer-2 white-flash # 16 12 20\n"
                       "00:24.125  black-flash      # 21\n"
                       "01:40.000  600 601\n"
                       "01:41.000  credit-1 601     # 29 601\n";
    const TimelineResult first = CompileTimeline(text);
    ASSERT_TRUE(first.Ok()) << first.error;
    const std::string decompiled = DecompileTimeline(ParseMarks(EncodeMarks(first.marks)).marks, first.clock);
    EXPECT_EQ(decompiled, text);
}

TEST(Timeline, DecompiledLinesCompileBackToTheSameMarks)
{
    // Marks no line of this compiler places (an older file's events sharing a time, a
    // mark out of order) come back one line each, which still compiles to them.
    // Positions as the compiler stores them: one byte before the written time.
    const std::vector<std::vector<Mark>> files = {
        {{352799, 20}, {352799, 21}, {352799, 22}},
        {{0, 2}, {7055, 3}, {7055, 4}, {14111, 7}},
        {{99999, 20}, {49999, 21}},
        {{352799 - 7056, 20}, {352799, 21}, {352799 + 7056, 22}},  // lines a step apart become one
    };
    const TimelineClock clock;
    for (const std::vector<Mark>& marks : files) {
        const std::string text = DecompileTimeline(marks, clock);
        const TimelineResult back = CompileTimeline(text);
        if (marks[1].time < marks[0].time) {
            EXPECT_FALSE(back.Ok()) << text;  // times out of order cannot be written as a timeline
            continue;
        }
        ASSERT_TRUE(back.Ok()) << text << back.error;
        ASSERT_EQ(back.marks.size(), marks.size()) << text;
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(back.marks[i].time, marks[i].time) << text;
            EXPECT_EQ(back.marks[i].event, marks[i].event) << text;
        }
    }
}

TEST(Timeline, PositionsPrintAsMinutesSecondsMilliseconds)
{
    const TimelineClock clock;
    EXPECT_EQ(FormatPosition(0, clock), "00:00.000");
    EXPECT_EQ(FormatPosition(176400u * 83 + 88200, clock), "01:23.500");
    EXPECT_EQ(FormatPosition(4294967292u, clock), "405:47.887");
}

} // namespace
