// The event numbers are the flags the timeline holds, 0..kEventCount - 1: the event table, the
// text timeline and the marks file's reader all take that range and name it the same way.
#include "engine/KGL_EventTable.h"
#include "engine/KGL_Events.h"
#include "engine/KGL_MarksWriter.h"
#include "engine/KGL_Timeline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tries the event range at its edges through each reader in turn: the number check, the marks
// parser, the raised flags and the text compiler. The last number, 639, must pass, while 640 and
// -1 must be refused, dropped or ignored. A separate test ties the clock's byte rate to its
// format.
TEST(EventRange, TheEventNumbersAreTheFlagsAndMessagesNameThemSo)
{
    EXPECT_EQ(EventRangeText(), "0..639");
    EXPECT_EQ(EventRangeText(), "0.." + std::to_string(kEventCount - 1));
    // The 64-bit extremes guard against narrowing: the low 32 bits of INT64_MIN are 0, which would
    // pass as an event.
    const std::pair<int64_t, bool> numbers[] = {{0, true}, {kEventCount - 1, true}, {kEventCount, false},
                                                {-1, false}, {INT64_MAX, false}, {INT64_MIN, false}};
    for (const auto& [number, taken] : numbers)
        EXPECT_EQ(IsEventNumber(number), taken) << number;
    for (const EventInfo& row : EventTable())
        EXPECT_TRUE(IsEventNumber(row.number)) << row.name;

    // The marks file's reader leaves out the records of the first number beyond the range.
    const MarksFileContents read = ParseMarks(EncodeMarks(std::vector<Mark>{{0, kEventCount - 1}, {8, kEventCount}, {16, -1}}));
    ASSERT_EQ(read.marks.size(), 1u);
    EXPECT_EQ(read.marks[0].event, kEventCount - 1);
    // Both 640 and -1 are counted, but the number reported is 640, the first met in file order.
    EXPECT_EQ(read.eventsOutOfRange, 2u);
    EXPECT_EQ(read.firstOutOfRangeEvent, kEventCount);

    Events events;
    // The held marks stand in for the file, so loading a name that does not exist still leaves one
    // mark to raise.
    events.HoldMarks({{0, kEventCount - 1}});
    events.Load("no-such-marks-file");
    ASSERT_EQ(events.Poll(1), 1);
    EXPECT_EQ(events.IsRaised(kEventCount - 1), 1);
    EXPECT_EQ(events.IsRaised(kEventCount), 0);
    events.Clear(kEventCount);  // changes nothing
    EXPECT_EQ(events.IsRaised(kEventCount - 1), 1);
}

TEST(EventRange, TheTextTimelineTakesTheLastEventNumberAndRefusesTheNext)
{
    const TimelineResult last = CompileTimeline("1s " + std::to_string(kEventCount - 1) + "\n");
    ASSERT_TRUE(last.Ok()) << last.error;
    EXPECT_EQ(last.marks[0].event, kEventCount - 1);
    // The message repeats the refused number, and -1 gets the same range error as one too large.
    for (const std::string& word : {std::to_string(kEventCount), std::string("-1"), std::string("100000")}) {
        const TimelineResult refused = CompileTimeline("1s " + word + "\n");
        EXPECT_EQ(refused.error, "line 1: event " + word + " outside 0..639");
    }
}

TEST(EventRange, TheClockKnowsItsBytesASecond)
{
    TimelineClock clock;
    // 44100 frames of 4 bytes, or 25 steps of 7056.
    EXPECT_EQ(clock.BytesPerSecond(), 176400u);
    EXPECT_EQ(clock.BytesPerSecond(), clock.BytesPerStep() * kStepsPerSecond);
    clock.sampleRate = 22050;
    clock.channels = 1;
    EXPECT_EQ(clock.BytesPerSecond(), 44100u);
    EXPECT_EQ(clock.BytesPerSecond(), static_cast<uint32_t>(clock.sampleRate * clock.BytesPerFrame()));
    // 44100 × 83 + 22050 is 83.5 seconds, written as 1 minute 23.500.
    EXPECT_EQ(FormatPosition(clock.BytesPerSecond() * 83 + clock.BytesPerSecond() / 2, clock), "01:23.500");
}

} // namespace
