// --music on a small production of its own: a WAV made here is turned into an MP3 once, kept
// beside the production (or in the user's cache when the production cannot be written or is the
// build's generated one), and its
// exact length is the run's (the trace's last position), the studio's, the export's and its segments'; an MP3
// is played as it is; a song that cannot be played stops the run with one line.
#include "engine/KGL_MarksWriter.h"
#include "tests/engine/KGL_MusicFixture.h"
#include "tests/engine/KGL_ProductionFixture.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"
#include "tests/support/KGL_TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int kRunLimitMs = 300000;


// A production of marks and a 1 s song of its own, which --music must replace.
std::string MakeProduction(const std::string& name, const std::vector<Mark>& marks)
{
    const std::string dir = TempPath(name);
    fs::remove_all(dir);
    fs::create_directories(dir + "/escena");
    EXPECT_FALSE(WriteTestMp3(dir + "/escena/TRK-KAPLO.mp3", 44100, 2, 44100).empty());
    EXPECT_TRUE(WriteMarks((dir + "/escena/actions.bin").c_str(), marks));
    return dir;
}

// The songs kept as MP3s in `folder` or below it (a production's folder in the user's cache).
std::vector<std::string> KeptSongs(const std::string& folder)
{
    std::vector<std::string> kept;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
        if (entry.path().filename().string().rfind(".music-", 0) == 0)
            kept.push_back(entry.path().string());
    return kept;
}

ProcessResult Headless(const std::string& data, const std::vector<std::string>& extra,
                       const std::vector<std::string>& env = {})
{
    std::vector<std::string> args = {BinPath("kaplo"), "--headless", "--resolution", "32x24", "--trace", "--data", data};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProcess(args, kRunLimitMs, env);
}

// The marks of the trace test: B = 7056, a song of 4410 frames has L = 17640, so the last mark
// fires at the song's exact length on step 4, where the run ends.
const std::vector<Mark> kMarks = {{0, 600}, {7056, 601}, {7056, 602}, {17640, 603}};
constexpr const char* kTrace = "step 2 pos 7056 event 600\n"
                               "step 3 pos 14112 event 601\n"
                               "step 4 pos 17640 event 602\n";

std::string ProbeEntry(const std::string& file, const std::string& stream, const std::string& entry)
{
    ProcessResult probe = RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                                      "-show_entries", "stream=" + entry, "-of", "default=nw=1:nk=1", file},
                                     kRunLimitMs);
    EXPECT_EQ(probe.status, 0) << probe.err;
    std::string value = probe.out;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}
} // namespace

TEST(MusicOption, AWavIsTurnedIntoAnMp3OnceKeptBesideTheProductionAndPlayedToItsExactLength)
{
    const std::string data = MakeProduction("music-wav", kMarks);
    const std::string song = TempPath("song.wav");
    WriteWav(song, ToneSamples(4410));

    const ProcessResult first = Headless(data, {"--music", song});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, kTrace) << first.err;
    const std::vector<std::string> kept = KeptSongs(data + "/escena");
    ASSERT_EQ(kept.size(), 1u) << first.err;
    EXPECT_NE(first.err.find(song + " turned into an MP3, kept as escena/" + fs::path(kept[0]).filename().string()),
              std::string::npos)
        << first.err;

    // The next run plays the kept MP3 without turning the song again.
    const auto stamp = fs::last_write_time(kept[0]);
    const ProcessResult again = Headless(data, {"--music", song});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, kTrace);
    EXPECT_EQ(again.err.find("turned into an MP3"), std::string::npos) << again.err;
    EXPECT_EQ(fs::last_write_time(kept[0]), stamp);

    // Without --music the production's own 1 s song plays (the last mark fires on step 4 too, at 21168).
    const ProcessResult own = Headless(data, {});
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_NE(own.out, kTrace);
}

// The build's generated production is made again by the next build: the song turned for it is
// kept in its folder among the user's cache, and the production is left as the build made it.
TEST(MusicOption, TheBuildsProductionKeepsTheSongInTheUsersCache)
{
    const std::string data = BuildPath("production");
    const std::string cache = TempPath("generated-music-cache");
    fs::remove_all(cache);
    const std::string song = TempPath("generated-song.wav");
    WriteWav(song, ToneSamples(4410));
    const ProcessResult run = Headless(data, {"--music", song}, {"XDG_CACHE_HOME=" + cache});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> kept = KeptSongs(cache + "/kaplo");
    ASSERT_EQ(kept.size(), 1u) << run.err;
    EXPECT_EQ(fs::path(kept[0]).parent_path().filename().string().rfind("production-", 0), 0u) << kept[0];
    EXPECT_NE(run.err.find("kept as " + kept[0]), std::string::npos) << run.err;
    EXPECT_TRUE(KeptSongs(data + "/escena").empty());
}

TEST(MusicOption, AnMp3IsPlayedAsItIsAndNothingIsKept)
{
    const std::string data = MakeProduction("music-mp3", kMarks);
    const std::string song = TempPath("song.mp3");
    ASSERT_FALSE(WriteTestMp3(song, 44100, 2, 4410).empty());
    const ProcessResult run = Headless(data, {"--music", song});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kTrace);
    EXPECT_EQ(run.err.find("turned into an MP3"), std::string::npos) << run.err;
    EXPECT_TRUE(KeptSongs(data + "/escena").empty());
}

TEST(MusicOption, AReadOnlyProductionKeepsTheSongInTheUsersCache)
{
    const std::string data = MakeProduction("music-read-only", kMarks);
    const std::string cache = TempPath("music-cache");
    const std::string song = TempPath("read-only-song.wav");
    WriteWav(song, ToneSamples(4410));
    fs::permissions(data + "/escena", fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream(data + "/escena/probe")) {
        fs::permissions(data + "/escena", fs::perms::owner_all);
        GTEST_SKIP() << "this user writes into read-only folders";
    }
    const ProcessResult run = Headless(data, {"--music", song}, {"XDG_CACHE_HOME=" + cache});
    fs::permissions(data + "/escena", fs::perms::owner_all);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kTrace);
    const std::vector<std::string> kept = KeptSongs(cache + "/kaplo");
    ASSERT_EQ(kept.size(), 1u) << run.err;
    EXPECT_NE(run.err.find("kept as " + kept[0]), std::string::npos) << run.err;
    EXPECT_TRUE(KeptSongs(data + "/escena").empty());
}

TEST(MusicOption, ASongThatCannotBePlayedStopsTheRunWithOneLine)
{
    const std::string data = MakeProduction("music-bad", kMarks);
    const std::string text = TempPath("not-a-song.wav");
    std::ofstream(text) << "these are words, not sound\n";
    struct Case {
        const char* name;
        std::string song;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"missing", TempPath("no-such-song.wav"), "no such file"},
        {"not sound", text, "ffmpeg cannot turn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult run = Headless(data, {"--music", c.song});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_TRUE(KeptSongs(data + "/escena").empty());
    for (const auto& entry : fs::directory_iterator(data + "/escena"))
        EXPECT_EQ(entry.path().filename().string().find("kaplo-tmp"), std::string::npos) << entry.path();
}

TEST(MusicOption, AnExportAndItsSegmentsAreAsLongAsTheSong)
{
    const std::string data = TempPath("music-export");
    fs::remove_all(data);
    WriteFixtureProduction(data, {{MarkTimeForStep(5), 2}, {MarkTimeForStep(30), 20}});
    ASSERT_FALSE(WriteTestMp3(data + "/escena/TRK-KAPLO.mp3", 44100, 2, 8 * 44100).empty());
    // 3 s of song: the run draws steps 1..76, the last one reaching the song's end.
    const std::string song = TempPath("export-song.wav");
    WriteWav(song, ToneSamples(3 * 44100));
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {{"whole", {}}, {"segments", {"--segments", "2", "--jobs", "2"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string video = TempPath(std::string("music-") + c.name + ".mp4");
        std::vector<std::string> args = {BinPath("kaplo"), "--data", data, "--export", video, "--resolution", "64x48",
                                         "--music", song};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult run = RunProcess(args, kRunLimitMs);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ProbeEntry(video, "v:0", "nb_read_frames"), "76");
        EXPECT_NEAR(std::atof(ProbeEntry(video, "a:0", "duration").c_str()), 76 / 25.0, 1024.0 / 44100.0);
    }
    EXPECT_EQ(KeptSongs(data + "/escena").size(), 1u);
}

TEST(MusicOption, TheStudioPlaysTheSongAndEndsWhereItEnds)
{
    const std::string data = MakeProduction("music-studio", kMarks);
    const std::string song = TempPath("studio-song.wav");
    WriteWav(song, ToneSamples(4410));
    const std::string commands = TempPath("studio-commands");
    std::ofstream(commands) << "pause\nseek 100\nquit\n";
    const ProcessResult run = RunProcess({BinPath("kaplo"), "--headless", "--studio", "--control", commands, "--data",
                                          data, "--resolution", "32x24", "--music", song},
                                         kRunLimitMs);
    ASSERT_EQ(run.status, 0) << run.err;
    // A seek past the end lands on the song's last step (L = 17640, its own song's is 176400).
    EXPECT_NE(run.out.find("ok step 4 pos 17640 paused 1 time 0.100"), std::string::npos) << run.out;
}
