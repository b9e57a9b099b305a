// The job folder's promises at their edges: only segment records count as another export's,
// and a record written whole leaves no temporary file behind when it cannot be renamed.
#include "export/KGL_ExportSegments.h"

#include "platform/KGL_AtomicFile.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path FreshFolder(const std::string& name)
{
    const fs::path folder = TempPath(name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(SegmentPromises, OnlySegmentRecordsCountAsAnotherExports)
{
    const fs::path folder = FreshFolder("foreign_records");
    const ExportSegment s = SplitExport(1, 100, 25, 1).at(0);
    const std::string key = "kaplo 1.0.0; demo.mp4 64x48 at 25 fps";
    const std::string other = SegmentRecordText("kaplo 1.0.0; other.mp4", s, 10, 0x1234u);
    // A record of another export under a name that is not a segment's, and a segment's name
    // that is not a record, are no segments of a job.
    std::ofstream(folder / "notes.record", std::ios::binary) << other;
    std::ofstream(folder / "segment-0000.txt", std::ios::binary) << other;
    std::ofstream(folder / SegmentRecordName(0), std::ios::binary) << SegmentRecordText(key, s, 10, 0x1234u);
    EXPECT_EQ(ForeignRecord(folder.string(), key), "");
    std::ofstream(folder / SegmentRecordName(3), std::ios::binary) << other;
    EXPECT_EQ(ForeignRecord(folder.string(), key), SegmentRecordName(3));
}

TEST(SegmentPromises, AWholeFileThatCannotBeRenamedLeavesNoTemporaryBehind)
{
    const fs::path folder = FreshFolder("whole_rename");
    const fs::path target = folder / "segment-0000.record";
    fs::create_directories(target / "in-the-way");  // a folder that is not empty: the rename fails
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(target.string(), "record text\n", error));
    EXPECT_FALSE(error.empty());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"segment-0000.record"});

    const fs::path written = folder / "segment-0001.record";
    ASSERT_TRUE(WriteFileAtomically(written.string(), "record text\n", error)) << error;
    std::ifstream in(written, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "record text\n");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 2);
}

TEST(SegmentPromises, ASegmentsFilesAreNamedByItsIndexFromZero)
{
    EXPECT_EQ(PartsFolder("out/demo.mp4"), "out/demo.mp4.parts");
    const struct {
        int index;
        const char* file;
        const char* record;
    } names[] = {
        {0, "segment-0000.nut", "segment-0000.record"},
        {3, "segment-0003.nut", "segment-0003.record"},
        {kMaximumSegments - 1, "segment-9998.nut", "segment-9998.record"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(SegmentFileName(n.index), n.file);
        EXPECT_EQ(SegmentRecordName(n.index), n.record);
    }
}

} // namespace
