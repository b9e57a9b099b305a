// The production with one of its files taken away: a headless run of a few hundred
// steps shows exactly that file's loader message (or nothing, for a loader that has
// none), no other line, and ends with status 0.
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
struct MissingFile {
    const char* file;     // in escena/
    const char* message;  // the one line its loader writes (each time it is asked); nullptr: none
};

constexpr const char* kK3DMissing = "K3D Loading ERROR: K3D Scene File Not Founde.";
constexpr const char* kK2DMissing = "K2D Loading ERROR: K2D Scene File Not Founde.";

const MissingFile kMissingFiles[] = {
    {"drim.k3d", kK3DMissing},
    {"day.k3d", kK3DMissing},
    {"sad.k3d", kK3DMissing},
    {"stun.k3d", kK3DMissing},
    {"load.k2d", kK2DMissing},
    {"logo_h.k2d", kK2DMissing},
    {"logo_d.k2d", kK2DMissing},
    {"over.k2d", kK2DMissing},
    {"over2.k2d", kK2DMissing},
    {"over3.k2d", kK2DMissing},
    {"over4.k2d", kK2DMissing},
    {"part.k2d", "K2D Loading ERROR: K2D Particle_Sys File Not Founde."},
    {"actions.bin", "FATAL Demoengine ERROR: ScriptMarks File Not Founde."},
    {"TRK-KAPLO.mp3", "escena/TRK-KAPLO.mp3: the music cannot be read; the timeline runs without an end"},
    // The raw pictures are read without a message: a missing one draws black.
    {"raw.dat", nullptr},
    {"raw2.dat", nullptr},
};

constexpr int kSteps = 300;
constexpr int kRunLimitMs = 600000;

fs::path Production()
{
    const char* build = std::getenv("KAPLO_BUILD");
    return fs::path(build ? build : ".") / "production";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// A copy of the production (hard links: nothing is copied) without escena/<file>.
fs::path ProductionWithout(const std::string& file)
{
    fs::path copy = TempPath("without_" + (file.empty() ? std::string("nothing") : file));
    fs::remove_all(copy);
    fs::copy(Production(), copy, fs::copy_options::recursive | fs::copy_options::create_hard_links);
    if (!file.empty())
        fs::remove(copy / "escena" / file);
    return copy;
}

ProcessResult RunHeadless(const fs::path& data)
{
    return RunProcess({BinPath("kaplo"), "--data", data.string(), "--headless", "--steps", std::to_string(kSteps),
                       "--resolution", "160x120"},
                      kRunLimitMs);
}

class MissingFileTest : public ::testing::TestWithParam<MissingFile> {};
} // namespace

TEST(MissingFiles, EveryFileOfTheProductionHasItsCase)
{
    ASSERT_TRUE(fs::is_directory(Production() / "escena")) << Production();
    std::set<std::string> known;
    for (const MissingFile& m : kMissingFiles)
        known.insert(m.file);
    for (const fs::directory_entry& entry : fs::directory_iterator(Production() / "escena"))
        EXPECT_TRUE(known.count(entry.path().filename().string())) << entry.path() << " has no missing-file case";
    for (const std::string& file : known)
        EXPECT_TRUE(fs::exists(Production() / "escena" / file)) << file << " is not in the production";
}

TEST(MissingFiles, WholeProductionRunsWithoutAMessage)
{
    ProcessResult run = RunHeadless(ProductionWithout(""));
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

TEST_P(MissingFileTest, OnlyItsLoaderSpeaksAndTheRunGoesOn)
{
    const MissingFile& missing = GetParam();
    ProcessResult run = RunHeadless(ProductionWithout(missing.file));
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = Lines(run.err);
    if (!missing.message) {
        EXPECT_TRUE(lines.empty()) << run.err;
        return;
    }
    ASSERT_FALSE(lines.empty()) << "no message for the missing " << missing.file;
    for (const std::string& line : lines)
        EXPECT_EQ(line, missing.message);
}

INSTANTIATE_TEST_SUITE_P(EachFile, MissingFileTest, ::testing::ValuesIn(kMissingFiles),
                         [](const ::testing::TestParamInfo<MissingFile>& info) {
                             std::string name;
                             for (const char* c = info.param.file; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });
