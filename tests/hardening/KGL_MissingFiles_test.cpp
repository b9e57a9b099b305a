// The production with one of its files taken away or damaged: a headless run shows
// exactly that file's loader message (or nothing, for a loader that has none), no
// other line, and ends with status 0.
#include "common/KGL_File.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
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
    return BuildPath("production");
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

// A file name as a test name: letters and digits kept, anything else '_'.
std::string CaseName(const char* file)
{
    std::string name;
    for (const char* c = file; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

ProcessResult RunHeadless(const fs::path& data, int steps = kSteps, int limitMs = kRunLimitMs)
{
    return RunProcess({BinPath("kaplo"), "--data", data.string(), "--headless", "--steps", std::to_string(steps),
                       "--resolution", "160x120"},
                      limitMs);
}

class MissingFileTest : public ::testing::TestWithParam<MissingFile> {};
} // namespace

TEST(MissingFiles, EveryFileOfTheProductionHasItsCase)
{
    ASSERT_TRUE(fs::is_directory(Production() / "escena")) << Production();
    std::set<std::string> known;
    for (const MissingFile& m : kMissingFiles)
        known.insert(m.file);
    // What a run keeps beside the production for the next ones (".analysis-..", ".music-..") is
    // read by no loader.
    for (const fs::directory_entry& entry : fs::directory_iterator(Production() / "escena"))
        if (entry.path().filename().string()[0] != '.') {
            EXPECT_TRUE(known.count(entry.path().filename().string())) << entry.path() << " has no missing-file case";
        }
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
    std::vector<std::string> lines = NonEmptyLines(run.err);
    if (!missing.message) {
        EXPECT_TRUE(lines.empty()) << run.err;
        return;
    }
    ASSERT_FALSE(lines.empty()) << "no message for the missing " << missing.file;
    for (const std::string& line : lines)
        EXPECT_EQ(line, missing.message);
}

// A raw picture whose header claims 60000 x 60000 pixels: refused with one line before any
// buffer is made for it, and the run goes on.
TEST(DamagedFiles, OversizedRawPictureIsRefusedWithOneLine)
{
    fs::path data = ProductionWithout("raw.dat");
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(ReadWholeFile((Production() / "escena" / "raw.dat").c_str(), jpeg));
    bool patched = false;
    for (size_t i = 0; i + 9 < jpeg.size() && !patched; ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {  // the frame header
            for (size_t b : {i + 5, i + 7}) {
                jpeg[b] = 0xEA;  // 60000, big-endian
                jpeg[b + 1] = 0x60;
            }
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    std::FILE* f = std::fopen((data / "escena" / "raw.dat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    std::fclose(f);

    ProcessResult run = RunHeadless(data);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = NonEmptyLines(run.err);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line, "escena/raw.dat: picture of 60000 x 60000 pixels is too large; it is not loaded");
}

// The 111-byte picture whose header claims 65279 x 63486 pixels in several scans (decoding it
// would need whole-picture buffers of gigabytes), in each kind of file the production keeps
// pictures in. It is refused from its header with one line, the run ends normally, and its
// peak memory stays within a normal run's.
struct HostilePicture {
    const char* file;     // in escena/
    const char* input;    // in the fuzz corpus
    const char* message;  // the one line its loader writes (each time it is asked)
};

const HostilePicture kHostilePictures[] = {
    {"raw.dat", "jpeg/regress-multiscan-65279x63486.jpg",
     "escena/raw.dat: picture of 65279 x 63486 pixels is too large; it is not loaded"},
    {"raw2.dat", "jpeg/regress-multiscan-65279x63486.jpg",
     "escena/raw2.dat: picture of 65279 x 63486 pixels is too large; it is not loaded"},
    {"over.k2d", "k2d/regress-multiscan-huge.k2d",
     "K2D picture of 65279 x 63486 pixels is too large; the layer is not loaded"},
    {"stun.k3d", "k3d/regress-multiscan-texture.k3d",
     "K3D Loading ERROR: escena/stun.k3d: damaged K3D scene: its pictures together exceed 64 Mpixel (material 0)"},
};

// Every picture is loaded before the first step; a normal run of this length takes seconds.
constexpr int kShortSteps = 3;
constexpr int kShortRunLimitMs = 120000;

class HostilePictureTest : public ::testing::TestWithParam<HostilePicture> {};

TEST_P(HostilePictureTest, RefusedFromItsHeaderWithinANormalRunsMemory)
{
    const HostilePicture& hostile = GetParam();
    ProcessResult normal = RunHeadless(ProductionWithout(""), kShortSteps, kShortRunLimitMs);
    ASSERT_EQ(normal.status, 0) << normal.err;

    fs::path data = ProductionWithout(hostile.file);
    fs::copy_file(SourcePath(std::string("fuzz/corpus/") + hostile.input), data / "escena" / hostile.file);
    ProcessResult run = RunHeadless(data, kShortSteps, kShortRunLimitMs);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = NonEmptyLines(run.err);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line, hostile.message);
    // Generous: decoding the picture would take gigabytes, a normal run takes about 150 MB.
    EXPECT_LT(run.peakKilobytes, normal.peakKilobytes + 64 * 1024);
}

INSTANTIATE_TEST_SUITE_P(EachPlace, HostilePictureTest, ::testing::ValuesIn(kHostilePictures),
                         [](const auto& info) { return CaseName(info.param.file); });

INSTANTIATE_TEST_SUITE_P(EachFile, MissingFileTest, ::testing::ValuesIn(kMissingFiles),
                         [](const auto& info) { return CaseName(info.param.file); });
