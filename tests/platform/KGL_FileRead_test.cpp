// The one whole-file reader and the export's lock on real files: a regular file (or a link to one)
// is read whole; anything else is refused, by what it is, without being opened for reading (a FIFO
// with no writer answers at once); a file past the bound is refused as too large without a byte
// read. A lock is held by one holder at a time and leaves no file behind once let go.
#include "common/KGL_File.h"
#include "platform/KGL_FileLock.h"

#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
fs::path FreshFolder(const std::string& name)
{
    const fs::path dir = TempPath(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}
} // namespace

TEST(FileRead, OnlyARegularFileIsReadAndAnythingElseIsRefusedByWhatItIs)
{
    const fs::path dir = FreshFolder("file_read");
    std::ofstream(dir / "file") << "abc";
    fs::create_symlink(dir / "file", dir / "link");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    struct Case {
        fs::path path;
        FileFault fault;
        std::string why;
    };
    const Case cases[] = {
        {dir / "file", FileFault::None, ""},
        {dir / "link", FileFault::None, ""},
        {dir / "missing", FileFault::Missing, "is missing"},
        {dir / "missing" / "below", FileFault::Missing, "is missing"},
        {dir / "fifo", FileFault::NotAFile, "is a FIFO, not a regular file"},
        {dir / "link-to-fifo", FileFault::NotAFile, "is a FIFO, not a regular file"},
        {dir / "folder", FileFault::NotAFile, "is a directory, not a regular file"},
        {"/dev/zero", FileFault::NotAFile, "is a character device, not a regular file"},
        {"/dev/urandom", FileFault::NotAFile, "is a character device, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::vector<uint8_t> bytes = {1, 2};
        const FileRead read = ReadWholeFile(c.path.c_str(), bytes);
        EXPECT_EQ(read.fault, c.fault);
        EXPECT_EQ(read.Why(), c.why);
        const std::vector<uint8_t> expected =
            c.fault == FileFault::None ? std::vector<uint8_t>{'a', 'b', 'c'} : std::vector<uint8_t>{};
        EXPECT_EQ(bytes, expected);
    }
}

TEST(FileRead, AFileLargerThanTheBoundIsRefusedAsTooLargeWithoutBeingRead)
{
    const fs::path dir = FreshFolder("file_read_large");
    const fs::path large = dir / "large";
    std::ofstream(large).close();
    fs::resize_file(large, kLargestReadFile + 1);  // sparse: nothing is written
    std::vector<uint8_t> bytes;
    const FileRead read = ReadWholeFile(large.c_str(), bytes);
    EXPECT_EQ(read.fault, FileFault::TooLarge);
    EXPECT_EQ(read.size, kLargestReadFile + 1);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(read.Problem("large"), "large is too large: " + std::to_string(kLargestReadFile + 1) +
                                         " bytes (a file read whole is at most " + std::to_string(kLargestReadFile) +
                                         ")");
}

TEST(FileLock, OneHolderAtATimeAndNoFileLeftOnceLetGo)
{
    const fs::path dir = FreshFolder("file_lock");
    const std::string path = (dir / "video.lock").string();
    std::string error;
    FileLock first;
    ASSERT_EQ(first.TryTake(path, error), FileLock::Outcome::Taken) << error;
    {
        FileLock second;
        EXPECT_EQ(second.TryTake(path, error), FileLock::Outcome::Held);
        EXPECT_FALSE(second.Held());
    }
    EXPECT_TRUE(fs::exists(path)) << "a refused taker removes nothing";
    first.Release();
    EXPECT_FALSE(fs::exists(path));
    FileLock third;
    EXPECT_EQ(third.TryTake(path, error), FileLock::Outcome::Taken) << error;
    EXPECT_EQ(LockPathFor("/a/video.mp4"), LockPathFor("/a/video.mp4"));
    EXPECT_NE(LockPathFor("/a/video.mp4"), LockPathFor("/b/video.mp4"));
}
