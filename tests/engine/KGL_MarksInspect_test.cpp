// kaplo-inspect on mark files written by our writer: what the timeline reads, as
// JSON; damaged and missing files exit 1 with one line naming the file.
#include "engine/KGL_MarksWriter.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {
// Writes the bytes as they are, so a test can hand the program files that are not whole records,
// and returns the full path for the command line.
std::string WriteBytes(const std::string& name, std::vector<uint8_t> bytes)
{
    const std::string path = TempPath(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Counts newline characters, so a last line without one is not counted; a message must end its
// line to count as 1.
size_t Lines(const std::string& text)
{
    size_t count = 0;
    for (char c : text)
        count += c == '\n';
    return count;
}
} // namespace

TEST(MarksInspect, PrintsTheMarksAsJson)
{
    // The second time is the largest 32-bit value; printed as signed it would come out as -1.
    const std::vector<Mark> marks = {{0, 2}, {4294967295u, 639}};
    std::vector<uint8_t> bytes = EncodeMarks(marks);
    const std::string path = WriteBytes("whole.bin", bytes);
    ProcessResult run = RunProcess({BinPath("kaplo-inspect"), path, "--json"}, kProgramLimitMs);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{\"type\":\"marks\",\"marks\":[{\"time\":0,\"event\":2},"
                       "{\"time\":4294967295,\"event\":639}],\"ignoredBytes\":0}\n");

    bytes.push_back(7);  // a piece shorter than a record is not a mark, as the timeline reads it
    const std::string cut = WriteBytes("cut.bin", bytes);
    // The file is now 2 * 8 + 1 = 17 bytes long, so one byte is reported as ignored and the exit
    // status stays 0.
    run = RunProcess({BinPath("kaplo-inspect"), cut, "--json", "--type", "marks"}, kProgramLimitMs);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"ignoredBytes\":1"), std::string::npos) << run.out;
    run = RunProcess({BinPath("kaplo-inspect"), cut}, kProgramLimitMs);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("2 marks"), std::string::npos) << run.out;
}

TEST(MarksInspect, DamagedOrMissingFilesExitOneNamingTheFile)
{
    // One record over the limit of 640, and below an event outside 0..639. Events loads such files
    // with a note and keeps the usable marks, whereas the program refuses them.
    std::vector<Mark> tooMany(641, Mark{5, 1});
    std::vector<Mark> badEvent = {{5, 1}, {6, 700}};
    const std::string paths[] = {WriteBytes("many.bin", EncodeMarks(tooMany)),
                                 WriteBytes("event.bin", EncodeMarks(badEvent)), TempPath("absent.bin")};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const ProcessResult run = RunProcess({BinPath("kaplo-inspect"), path, "--json"}, kProgramLimitMs);
        EXPECT_EQ(run.status, 1);
        // Nothing may reach standard output on failure, so a reader of the JSON never gets half a
        // document.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Lines(run.err), 1u) << run.err;
        // rfind with start 0 can match only at the beginning, so this asks that the message starts
        // with the path.
        EXPECT_EQ(run.err.rfind(path, 0), 0u) << run.err;
    }
}
