// kaplo --export: short exports of the generated production checked with ffprobe and
// ffmpeg's per-frame hashes, and the ways an export must fail cleanly.
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Ten minutes for each child process, the ffprobe and ffmpeg calls as well as the export itself.
constexpr int kRunLimitMs = 600000;
// One AAC frame of audio at 44.1 kHz: how far the audio may be from the video's length.
constexpr double kAudioFrameSeconds = 1024.0 / 44100.0;

// Without KAPLO_BUILD the path is relative, "./production", so the tests then depend on the
// directory they are started from.
std::string Production()
{
    const char* build = std::getenv("KAPLO_BUILD");
    return (fs::path(build ? build : ".") / "production").string();
}

// Runs kaplo on the generated production at 160x120, with extra appended after the fixed options.
// The caller judges the result, since some tests expect a failure.
ProcessResult Export(const std::string& output, std::vector<std::string> extra,
                     const std::vector<std::string>& env = {})
{
    std::vector<std::string> argv = {BinPath("kaplo"), "--data", Production(), "--export", output,
                                     "--resolution", "160x120"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProcess(argv, kRunLimitMs, env);
}

// One "key=value" entry of ffprobe's flat output for the first stream of a kind.
std::string Probe(const std::string& file, const std::string& stream, const std::string& entry)
{
    // nb_read_frames is filled in only with -count_frames, which makes ffprobe decode the whole
    // stream. nw=1:nk=1 drops the section wrapper and the key, so the bare value is printed.
    ProcessResult probe = RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                                      "-show_entries", "stream=" + entry, "-of", "default=nw=1:nk=1", file},
                                     kRunLimitMs);
    EXPECT_EQ(probe.status, 0) << probe.err;
    std::string value = probe.out;
    // The value is compared as a string, so the line end has to go: "200\n" would not equal "200".
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

// The per-frame hashes of the video stream, without the header lines.
std::string FrameHashes(const std::string& file)
{
    // Only the video is mapped, so a difference in the audio cannot change the hashes.
    ProcessResult hashes =
        RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-map", "0:v", "-f", "framemd5", "-"},
                   kRunLimitMs);
    EXPECT_EQ(hashes.status, 0) << hashes.err;
    std::istringstream in(hashes.out);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            kept += line + "\n";
    return kept;
}

// The directory iterator promises no order, so compare the whole list only where at most one name
// is expected, as the tests below do.
std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

// Leftovers of an earlier run are deleted first; otherwise Entries() would report files that the
// current export did not write.
fs::path FreshDir(const std::string& name)
{
    fs::path dir = TempPath(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

struct ExportCase {
    const char* name;
    std::vector<std::string> options;
    // Video seconds times fps, not the number of steps: 200 steps last 8 s, which gives 400 frames
    // at 50 fps.
    int frames;  // video frames expected
    int fps;
};

class ExportLength : public ::testing::TestWithParam<ExportCase> {};
} // namespace

// Each case is exported once and measured with ffprobe. A run that timed out or failed stops the
// test there, because the file would have nothing useful to probe.
TEST_P(ExportLength, OneFramePerStepAtItsRateAndAudioAsLongAsTheVideo)
{
    const ExportCase& c = GetParam();
    fs::path dir = FreshDir(std::string("export_") + c.name);
    const std::string video = (dir / "demo.mp4").string();
    ProcessResult run = Export(video, c.options);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"demo.mp4"});  // no temporary file left

    EXPECT_EQ(Probe(video, "v:0", "nb_read_frames"), std::to_string(c.frames));
    EXPECT_EQ(Probe(video, "v:0", "r_frame_rate"), std::to_string(c.fps) + "/1");
    EXPECT_EQ(Probe(video, "v:0", "width"), "160");
    // For 200 frames at 25 fps this is 8 s, and the audio may then last from about 7.977 to 8.023
    // s.
    const double videoSeconds = double(c.frames) / double(c.fps);
    // atof gives 0 for text that is no number, so a missing audio stream or duration fails the
    // length check.
    const double audioSeconds = std::atof(Probe(video, "a:0", "duration").c_str());
    EXPECT_NEAR(audioSeconds, videoSeconds, kAudioFrameSeconds);
}

// At the default rate one step is one frame, 25 a second. Starting at 2 s skips 50 of the 150
// steps and leaves 100 frames; at 60 fps, 200 steps become 8 * 60 = 480.
INSTANTIATE_TEST_SUITE_P(
    Rates, ExportLength,
    ::testing::Values(ExportCase{"steps", {"--steps", "200"}, 200, 25},
                      ExportCase{"fps50", {"--steps", "200", "--fps", "50"}, 400, 50},
                      ExportCase{"fps60", {"--steps", "200", "--fps", "60"}, 480, 60},
                      ExportCase{"start", {"--steps", "150", "--start", "2"}, 100, 25}),
    [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

// Compares decoded pictures rather than file bytes, so differences in the container alone do not
// matter.
TEST(Export, TwoExportsDecodeToTheSameFrames)
{
    fs::path dir = FreshDir("export_twice");
    const std::string first = (dir / "a.mp4").string();
    const std::string second = (dir / "b.mp4").string();
    ASSERT_EQ(Export(first, {"--steps", "120"}).status, 0);
    ASSERT_EQ(Export(second, {"--steps", "120"}).status, 0);
    const std::string hashes = FrameHashes(first);
    // One line per frame. Without this count two empty hash lists would compare equal and the test
    // would pass.
    EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), 120);
    EXPECT_EQ(hashes, FrameHashes(second));
}

TEST(Export, WithoutFfmpegFailsAtOnceSayingHowToInstallIt)
{
    fs::path dir = FreshDir("export_no_ffmpeg");
    fs::path emptyPath = FreshDir("export_empty_path");
    // PATH names an empty directory, so a search for ffmpeg by name finds nothing.
    ProcessResult run = Export((dir / "demo.mp4").string(), {"--steps", "50"}, {"PATH=" + emptyPath.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ffmpeg"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("install"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(Entries(dir).empty());
}

TEST(Export, UnwritablePathFailsWithOneLineAndNoFile)
{
    fs::path dir = FreshDir("export_unwritable");
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the export starts.
    std::ofstream(dir / "plain-file") << "not a directory";
    // A plain file stands where a directory is needed, so the open fails whatever rights the user
    // running the test has.
    ProcessResult run = Export((dir / "plain-file" / "demo.mp4").string(), {"--steps", "50"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write the video"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"plain-file"});
}

TEST(Export, FfmpegFailingHalfwayLeavesNoFile)
{
    fs::path dir = FreshDir("export_bad_codec");
    // No encoder has this name, so the export must end with status 1 and leave neither a video nor
    // a temporary file.
    ProcessResult run = Export((dir / "demo.mp4").string(), {"--steps", "50", "--export-codec", "no-such-codec"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write the video"), std::string::npos) << run.err;
    EXPECT_TRUE(Entries(dir).empty());
}
