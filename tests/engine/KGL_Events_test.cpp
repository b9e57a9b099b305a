/*
 * Checks the timeline of marks: a file of 8-byte records, each a time and an event number, is
 * loaded into Events, and Poll then compares the playing position with the next mark. At most one
 * mark fires per call, in file order, and raises the flag of its event, which stays up until Clear
 * or Reset. Most rules are rows of a table run by one loop, which writes the row's file, loads it
 * and polls step by step. The remaining tests cover Reset, Clear and the byte layout shared with
 * the writer.
 */
#include "engine/KGL_Events.h"
#include "engine/KGL_MarksWriter.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Times rise by 10 and event numbers wrap at kEventCount, so any count gives valid marks. With 641
// marks from event 0 the last has time 6400 and event 0 again.
std::vector<Mark> CountingMarks(int count, int firstEvent)
{
    std::vector<Mark> marks;
    for (int i = 0; i < count; ++i)
        marks.push_back({static_cast<uint32_t>(10 * i), (firstEvent + i) % kEventCount});
    return marks;
}

// One row of the table. positions and fired must have equal length, and raised must be in
// ascending order because the test collects the flags by counting upwards.
struct PollCase {
    const char* name;
    // An empty vector is not the same as nullopt: it stands for a file that exists with length 0,
    // which loads silently.
    std::optional<std::vector<uint8_t>> file;  // nullopt: no file at all
    std::vector<uint32_t> positions;           // handed to Poll, one per step
    std::vector<int> fired;                    // Poll's answers, one per step
    int markCount;
    std::vector<int> raised;                   // flags up after the last step
    const char* stderrHas;                     // a text the load must print ("" for silence)
};

// The tail is appended raw after the encoded records, which makes lengths the writer itself would
// never produce.
std::vector<uint8_t> Bytes(std::vector<Mark> marks, std::vector<uint8_t> tail = {})
{
    std::vector<uint8_t> bytes = EncodeMarks(marks);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

std::vector<PollCase> PollCases()
{
    std::vector<PollCase> cases;
    // The comparison is strict: a mark at time 0 stays quiet at position 0 and fires at 1.
    cases.push_back({"time 0 fires on the first position above 0", Bytes({{0, 1}}), {0, 0, 1, 2},
                     {0, 0, 1, 0}, 1, {1}, ""});
    cases.push_back({"a position equal to the time does not fire", Bytes({{100, 2}}), {99, 100, 101},
                     {0, 0, 1}, 1, {2}, ""});
    cases.push_back({"two equal times fire on consecutive steps", Bytes({{50, 3}, {50, 4}}),
                     {51, 51, 51}, {1, 1, 0}, 2, {3, 4}, ""});
    cases.push_back({"five due marks fire over five steps, then nothing",
                     Bytes({{10, 5}, {20, 6}, {30, 7}, {40, 8}, {50, 9}}),
                     {1000, 1000, 1000, 1000, 1000, 1000, 2000}, {1, 1, 1, 1, 1, 0, 0}, 5,
                     {5, 6, 7, 8, 9}, ""});
    // Marks are not sorted. At 200 the mark for 100 is overdue but waits behind the one for 500;
    // 501 fires the first, and 502 then fires the second.
    cases.push_back({"a lower time after a higher one fires on the next step",
                     Bytes({{500, 10}, {100, 11}}), {200, 501, 502}, {0, 1, 1}, 2, {10, 11}, ""});
    // Read as signed, 0x80000000 would be negative and lie below the mark, which would then not
    // fire.
    cases.push_back({"positions compare unsigned", Bytes({{0x7fffffffu, 12}}), {0x80000000u},
                     {1}, 1, {12}, ""});
    // Two records and five stray bytes make 21 bytes; 21 / 8 gives 2 whole records and the rest is
    // dropped without a message.
    cases.push_back({"a length not a multiple of 8 keeps the whole records",
                     Bytes({{1, 13}, {2, 14}}, {9, 9, 9, 9, 9}), {5, 5, 5}, {1, 1, 0}, 2, {13, 14},
                     ""});
    cases.push_back({"an empty file has no marks", Bytes({}), {0, 1000}, {0, 0}, 0, {}, ""});
    cases.push_back({"a missing file shows the message and has no marks", std::nullopt, {1000},
                     {0}, 0, {}, "FATAL Demoengine ERROR: ScriptMarks File Not Founde."});
    {
        std::vector<Mark> marks = CountingMarks(641, 0);  // events 0..639, then 0 again
        // The position lies above the largest time, 6400, so each step has a due mark as long as
        // one is left; step 641 finds none.
        std::vector<uint32_t> positions(641, 100000);
        std::vector<int> fired(640, 1);
        fired.push_back(0);  // the 641st record never fires
        std::vector<int> raised;
        for (int event = 0; event < kEventCount; ++event)
            raised.push_back(event);
        cases.push_back({"641 records keep the first 640", Bytes(marks), positions, fired, 640, raised,
                         "1 marks beyond the first 640 ignored"});
    }
    // Skipped records take no place in the table: the count is 2, and event 17 fires on the step
    // right after 16.
    cases.push_back({"event 700 is skipped", Bytes({{1, 16}, {2, 700}, {3, -1}, {4, 17}}),
                     {100, 100, 100}, {1, 1, 0}, 2, {16, 17},
                     "2 marks with an event number outside 0..639 skipped"});
    return cases;
}

} // namespace

TEST(Events, PollCases)
{
    for (const PollCase& c : PollCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath("poll.bin");
        // All rows share one path, so the file of the row before must go, or the missing-file row
        // would load it.
        std::remove(path.c_str());
        if (c.file) {
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            // Only the write is skipped for an empty vector; fopen has already created the file
            // with length 0.
            if (!c.file->empty())
                std::fwrite(c.file->data(), 1, c.file->size(), f);
            std::fclose(f);
        }
        Events events;
        testing::internal::CaptureStderr();
        events.Load(path.c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        if (*c.stderrHas) {
            EXPECT_NE(said.find(c.stderrHas), std::string::npos) << said;
            if (c.file) {
                EXPECT_NE(said.find(path), std::string::npos) << "the note names the file: " << said;
            }
        } else {
            EXPECT_EQ(said, "");
        }
        EXPECT_EQ(events.MarkCount(), c.markCount);

        ASSERT_EQ(c.positions.size(), c.fired.size());
        for (size_t step = 0; step < c.positions.size(); ++step) {
            // Taken before Poll, because a firing moves NextMark on and the fired mark could no
            // longer be looked up.
            const int before = events.NextMark();
            EXPECT_EQ(events.Poll(c.positions[step]), c.fired[step]) << "step " << step;
            // What a trace reports: the fired mark's event and the position handed in.
            EXPECT_EQ(events.LastFiredEvent(), c.fired[step] ? events.MarkEvent(before) : -1);
            EXPECT_EQ(events.LastPolledPosition(), c.positions[step]);
        }

        std::vector<int> raised;
        // The loop goes one past each end of the table; since no row lists -1 or kEventCount,
        // IsRaised must answer no for both.
        for (int event = -1; event <= kEventCount; ++event)
            if (events.IsRaised(event))
                raised.push_back(event);
        EXPECT_EQ(raised, c.raised);
    }
}

TEST(Events, ResetClearsMarksAndFlags)
{
    const std::string path = TempPath("reset.bin");
    const std::vector<Mark> marks = {{0, 3}, {7, 639}};
    ASSERT_TRUE(WriteMarks(path.c_str(), marks));
    Events events;
    events.Load(path.c_str());
    // Fires only the first mark, so Reset meets one that has fired and one still waiting.
    events.Poll(1);
    ASSERT_EQ(events.IsRaised(3), 1);
    events.Reset();
    EXPECT_EQ(events.MarkCount(), 0);
    EXPECT_EQ(events.NextMark(), 0);
    EXPECT_EQ(events.IsRaised(3), 0);
    for (int i = 0; i < kMarkCapacity; ++i) {
        EXPECT_EQ(events.MarkTime(i), 0u);
        EXPECT_EQ(events.MarkEvent(i), -1);
    }
    // The emptied slots have time 0, which is below 100, yet nothing fires: the mark count ends
    // the search, not the times.
    EXPECT_EQ(events.Poll(100), 0);
}

TEST(Events, ClearLowersOneFlagAndIgnoresNumbersOutsideTheTable)
{
    const std::string path = TempPath("clear.bin");
    const std::vector<Mark> marks = {{0, 3}, {0, 4}};
    ASSERT_TRUE(WriteMarks(path.c_str(), marks));
    Events events;
    events.Load(path.c_str());
    // Both marks are due at once, but each call fires one, so two calls are needed to raise both
    // flags.
    events.Poll(1);
    events.Poll(1);
    events.Clear(3);
    events.Clear(-1);
    events.Clear(kEventCount);
    EXPECT_EQ(events.IsRaised(3), 0);
    EXPECT_EQ(events.IsRaised(4), 1);
    EXPECT_EQ(events.IsRaised(kEventCount), 0);
}

TEST(Marks, WriterAndReaderAgree)
{
    // Covers both ends of the ranges: times 0 and 0xffffffff, events 0 and 639.
    const std::vector<Mark> marks = {{0, 0}, {0xffffffffu, 639}, {176400, 2}};
    const std::string path = TempPath("roundtrip.bin");
    ASSERT_TRUE(WriteMarks(path.c_str(), marks));
    Events events;
    events.Load(path.c_str());
    ASSERT_EQ(events.MarkCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events.MarkTime(i), marks[i].time);
        EXPECT_EQ(events.MarkEvent(i), marks[i].event);
    }
    const std::vector<uint8_t> bytes = EncodeMarks(marks);
    ASSERT_EQ(bytes.size(), 24u);
    // Record 1 starts at byte 8 with its four time bytes, and its event follows at byte 12: 639 is
    // 0x027f, stored as 7f 02.
    EXPECT_EQ(bytes[8], 0xff);
    EXPECT_EQ(bytes[12], 0x7f);  // 639 little-endian
    EXPECT_EQ(bytes[13], 0x02);
    EXPECT_FALSE(WriteMarks("/nonexistent-dir/x.bin", marks));
}
