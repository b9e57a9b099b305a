// The arithmetic and records of a segmented export: how frames are cut into segments at every
// rate, what counts as a finished segment, and the lines a segment reports its progress with.
#include "export/KGL_ExportSegments.h"
#include "platform/KGL_AtomicFile.h"

#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {
// The step a frame of an export starting at firstStep shows, as a whole run hands them out.
uint32_t StepOfFrame(uint32_t firstStep, int64_t frame, int fps)
{
    // A step lasts 1/25 s, and the division rounds down to the step that is showing when the frame
    // starts. At 60 fps from step 21, frame 28 gives 28 * 25 / 60 = 11, so step 32.
    return firstStep + uint32_t(frame * 25 / fps);
}

void WriteFile(const fs::path& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // next check reads it. Binary mode keeps the byte count equal to the text's length.
    std::ofstream(path, std::ios::binary) << text;
}
} // namespace

TEST(ExportSegments, SegmentsCoverEveryFrameOnceAndDrawTheStepsTheirFramesShow)
{
    struct Case {
        uint32_t firstStep;
        int64_t steps;
        int fps;
        int count;
    };
    // Each case must end on a step that owns a frame, or the check of the last step fails. At 24
    // fps one step in 25 owns none: 25 steps would end on the 24th. With 333 steps the last frame,
    // 319, shows 319 * 25 / 24 = 332 steps after the first, which is the last step.
    const Case cases[] = {{1, 201, 25, 4}, {21, 60, 60, 5}, {21, 60, 50, 7}, {100, 333, 24, 8}, {1, 10, 60, 10},
                          {5, 7, 25, 7},   {1, 4000, 30, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps, " + std::to_string(c.count) + " segments");
        const std::vector<ExportSegment> segments = SplitExport(c.firstStep, c.steps, c.fps, c.count);
        ASSERT_EQ(segments.size(), size_t(c.count));
        int64_t next = 0;
        for (const ExportSegment& s : segments) {
            // Starting exactly where the previous segment ended rules out both gaps and overlaps.
            EXPECT_EQ(s.firstFrame, next);
            EXPECT_GE(s.frames, 1);
            // The expected steps come from the frame's place in the whole export, so a cut cannot
            // shift which picture a frame shows.
            EXPECT_EQ(s.firstStep, StepOfFrame(c.firstStep, s.firstFrame, c.fps));
            EXPECT_EQ(s.lastStep, StepOfFrame(c.firstStep, s.firstFrame + s.frames - 1, c.fps));
            next = s.firstFrame + s.frames;
        }
        EXPECT_EQ(next, ExportFrames(c.steps, c.fps));
        EXPECT_EQ(segments.back().lastStep, c.firstStep + c.steps - 1);
    }
}

TEST(ExportSegments, AtSixtyFramesASecondASegmentMayBeginInsideAStep)
{
    // 60 steps at 60 fps are 144 frames; five segments start at frames 28, 57, 86 and 115, which
    // all fall inside a step of 2.4 frames: that step is drawn by both segments.
    const std::vector<ExportSegment> segments = SplitExport(21, 60, 60, 5);
    ASSERT_EQ(segments.size(), 5u);
    // 144 / 5 = 28.8, rounded down to 28. Frames 27 and 28 both give 11 whole steps (675 / 60 and
    // 700 / 60), so both segments draw step 32.
    EXPECT_EQ(segments[1].firstFrame, 28);
    EXPECT_EQ(segments[0].lastStep, segments[1].firstStep);
}

TEST(ExportSegments, NoSplitIntoNothingOrMoreSegmentsThanFrames)
{
    EXPECT_TRUE(SplitExport(1, 10, 25, 0).empty());
    EXPECT_TRUE(SplitExport(1, 10, 25, 11).empty());
    EXPECT_TRUE(SplitExport(1, 25, 1, 2).empty());  // 25 steps at 1 fps are one frame
    // One frame for each segment is the limit that still splits.
    EXPECT_EQ(SplitExport(1, 10, 25, 10).size(), 10u);
}

TEST(ExportSegments, ASegmentIsDoneOnlyWhenItsRecordMatchesItsFile)
{
    const fs::path folder = TempPath("segment_records");
    // Files left by an earlier run would spoil the first check, which expects the segment to be
    // missing.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::vector<ExportSegment> segments = SplitExport(1, 100, 25, 2);
    const ExportSegment& s = segments[1];
    const std::string key = "kaplo 1.0.0; demo.mp4 64x48 at 25 fps";
    const fs::path file = folder / SegmentFileName(1);
    const fs::path record = folder / SegmentRecordName(1);
    std::string why;
    EXPECT_EQ(CheckSegment(folder.string(), key, s, why), SegmentState::Missing);

    WriteFile(file, "the encoded frames of segment 1");
    uint64_t bytes = 0;
    uint32_t crc = 0;
    ASSERT_TRUE(FileChecksum(file.string(), bytes, crc));
    EXPECT_EQ(bytes, 31u);
    // The encoded file alone does not count: only a matching record beside it makes the segment
    // done.
    EXPECT_EQ(CheckSegment(folder.string(), key, s, why), SegmentState::Missing) << "no record yet";

    std::string error;
    ASSERT_TRUE(WriteFileAtomically(record.string(), SegmentRecordText(key, s, bytes, crc), error)) << error;
    EXPECT_EQ(CheckSegment(folder.string(), key, s, why), SegmentState::Done) << why;
    EXPECT_EQ(ForeignRecord(folder.string(), key), "");

    struct Damage {
        const char* name;
        std::string fileText;
        std::string recordText;
        SegmentState state;
    };
    // Each row breaks one thing. The changed byte keeps the length at 31, so only the checksum can
    // tell; the other range and the other export have an intact file and differ only in what the
    // record says. The row with the other export must stay last, because the ForeignRecord check
    // after the loop reads the record it leaves behind.
    const Damage damages[] = {
        {"a changed byte", "the encoded frames of segment 2", SegmentRecordText(key, s, bytes, crc), SegmentState::Damaged},
        {"truncated", "the encoded frames", SegmentRecordText(key, s, bytes, crc), SegmentState::Damaged},
        {"another range", "the encoded frames of segment 1", SegmentRecordText(key, segments[0], bytes, crc),
         SegmentState::Damaged},
        {"not a record", "the encoded frames of segment 1", "hello\n", SegmentState::Damaged},
        {"another export", "the encoded frames of segment 1", SegmentRecordText("kaplo 1.0.0; other.mp4", s, bytes, crc),
         SegmentState::OtherExport},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Both files are written anew for each row, so no damage carries over to the next.
        WriteFile(file, d.fileText);
        WriteFile(record, d.recordText);
        EXPECT_EQ(CheckSegment(folder.string(), key, s, why), d.state);
        EXPECT_FALSE(why.empty());
    }
    EXPECT_EQ(ForeignRecord(folder.string(), key), SegmentRecordName(1));
}

TEST(ExportSegments, ChecksumIsTheCrcThatZlibComputes)
{
    const fs::path file = TempPath("crc_check");
    WriteFile(file, "123456789");
    uint64_t bytes = 0;
    uint32_t crc = 0;
    ASSERT_TRUE(FileChecksum(file.string(), bytes, crc));
    EXPECT_EQ(crc, 0xCBF43926u);  // the check value of CRC-32
    // A file that cannot be opened is reported as a failure, not as an empty file's checksum.
    EXPECT_FALSE(FileChecksum(TempPath("no_such_file"), bytes, crc));
}

TEST(ExportSegments, ProgressLinesAreReadBackAndOthersAreNot)
{
    const ExportSegment s = SplitExport(1, 100, 25, 4)[2];
    int index = -1;
    int64_t frames = -1;
    ASSERT_TRUE(ParseSegmentProgressLine(SegmentProgressLine(s, 17), index, frames));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(frames, 17);
    // The second line is a good progress line with words after it: the whole line has to match,
    // not just its beginning.
    for (const char* other : {"kaplo: cannot write the video x.mp4: ffmpeg failed (status 1)",
                              "kaplo: segment 2 of 4: frame 17/25 and more", "", "kaplo: segment x of 4: frame 1/2"})
        EXPECT_FALSE(ParseSegmentProgressLine(other, index, frames)) << other;
}

TEST(ExportSegments, ProgressTextCountsTheWholeExport)
{
    // 300 of 1000 frames, 100 of them rendered in this run in 2 s at 25 fps: twice real time,
    // 700 frames left at 50 a second.
    EXPECT_EQ(SegmentedProgressText(300, 1000, 2, 8, 2, 100, 2.0, 25),
              " 30%  frame 300/1000  segments 2/8 done, 2 running  2.0x real time  0:14 left");
}

TEST(ExportSegments, ConcatListGivesEveryFileItsExactLength)
{
    // 60 steps at 60 fps are 144 frames, 72 in each file, and 72 / 60 = 1.2 s. The bare file names
    // are looked up by ffmpeg beside the list itself.
    EXPECT_EQ(ConcatList(SplitExport(1, 60, 60, 2), 60),
              "ffconcat version 1.0\nfile segment-0000.nut\nduration 1.200000000\n"
              "file segment-0001.nut\nduration 1.200000000\n");
}

TEST(ExportSegments, ShellQuotingKeepsAWordOneWord)
{
    EXPECT_EQ(ShellQuoted("/data/kaplo-1.0/demo.mp4"), "/data/kaplo-1.0/demo.mp4");
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
    // added and the word opened again. $HOME stays as written, since the shell expands nothing
    // between single quotes.
    EXPECT_EQ(ShellQuoted("my demo's $HOME"), "'my demo'\\''s $HOME'");
    // Without the quotes an empty word would vanish from the command and the later arguments would
    // move up by one.
    EXPECT_EQ(ShellQuoted(""), "''");
}
