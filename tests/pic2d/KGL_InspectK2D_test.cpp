/*
 * Runs the kaplo-inspect program on K2D files written here and checks its exit status and JSON
 * text. One file is complete, one is cut inside its second picture, one is only 12 bytes long and
 * one does not exist.
 */
#include "pic2d/KGL_K2DWriter.h"
#include "tests/pic2d/KGL_PicTestData.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {
// kaplo-inspect on one file with the given options.
ProcessResult Inspect(const std::string& path, std::vector<std::string> options = {})
{
    options.insert(options.begin(), {BinPath("kaplo-inspect"), path});
    return RunProcess(options, kProgramLimitMs);
}

// keep must not exceed bytes.size(). A failed open returns from this helper only; the calling test
// goes on.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, size_t keep)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, keep, f);
    std::fclose(f);
}
} // namespace

TEST(InspectK2D, ListsRecordsInFileOrderAndCompleteOnesOfACutFile)
{
    // The program is a separate binary, so its absence skips the test rather than failing it.
    if (!std::filesystem::exists(BinPath("kaplo-inspect")))
        GTEST_SKIP() << "kaplo-inspect is not built";
    auto second = FlatJpeg(32, 16, 0, 255, 0);
    auto file = WriteK2D({{4, "first", FlatJpeg(16, 8, 255, 0, 0)}, {1, "second", second}});
    std::string whole = TempPath("inspect.k2d"), cut = TempPath("inspect-cut.k2d");
    WriteBytes(whole, file, file.size());
    // Drops the last half of the second JPEG, so the first record stays whole.
    WriteBytes(cut, file, file.size() - second.size() / 2);

    ProcessResult all = Inspect(whole, {"--json"});
    EXPECT_EQ(all.status, 0);
    // Slot 4 is listed before slot 1: the order is the file's, not the slot numbers'.
    EXPECT_NE(all.out.find("{\"type\":\"k2d\",\"records\":[{\"slot\":4,\"length\":"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("\"width\":16,\"height\":8"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("{\"slot\":1,\"length\":" + std::to_string(second.size()) + ",\"width\":32,\"height\":16"),
              std::string::npos)
        << all.out;

    ProcessResult part = Inspect(cut, {"--json"});
    // A cut file still succeeds as long as one record is complete.
    EXPECT_EQ(part.status, 0);
    EXPECT_NE(part.out.find("\"slot\":4"), std::string::npos) << part.out;
    EXPECT_EQ(part.out.find("\"slot\":1"), std::string::npos) << part.out;

    std::string tiny = TempPath("inspect-tiny.k2d");
    WriteBytes(tiny, file, 12);
    EXPECT_EQ(Inspect(tiny).status, 1);
    EXPECT_EQ(Inspect(TempPath("inspect-none.k2d")).status, 1);
}
