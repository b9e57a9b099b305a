// Music that cannot be read, or is cut short, acts alike in every mode: the player (without sound
// on the wall clock, and on a sound server of the test's own), a headless run, --frames, --export and the studio each say one and the same line
// once, and each uses the same length: none (the run's length must be given: --frames and --export
// without --steps are refused with the usage) or the length that decodes, not the header's.
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"
#include "tests/support/KGL_TestWav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int kRunLimitMs = 300000;
constexpr uint64_t kStepBytes = 7056;  // 40 ms of 44.1 kHz 16-bit stereo
constexpr const char* kMusic = "escena/TRK-KAPLO.mp3";

fs::path Production()
{
    return BuildPath("production");
}

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where each MPEG-1 Layer III frame of the file starts (the first is the LAME tag's frame).
std::vector<size_t> FrameStarts(const std::vector<uint8_t>& mp3)
{
    static const int kKilobits[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    std::vector<size_t> starts;
    for (size_t at = 0; at + 4 <= mp3.size();) {
        if (mp3[at] != 0xFF || (mp3[at + 1] & 0xFE) != 0xFA || kKilobits[mp3[at + 2] >> 4] == 0)
            break;
        starts.push_back(at);
        at += size_t(144 * kKilobits[mp3[at + 2] >> 4] * 1000 / 44100 + ((mp3[at + 2] >> 1) & 1));
    }
    return starts;
}

// 44-byte header and a second of silence: a WAV under the MP3's name.
std::vector<uint8_t> Wav()
{
    return WavBytes(std::vector<int16_t>(44100 * 2, 0));
}

std::vector<uint8_t> RandomBytes()
{
    std::vector<uint8_t> bytes(65536);
    uint32_t state = 12345;
    for (uint8_t& b : bytes)
        b = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    return bytes;
}

struct MusicFault {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string line;        // what kaplo says of it, once
    uint64_t lengthBytes;    // the length every mode uses; 0: none
};

constexpr size_t kCutFrames = 51;  // the tag's frame and 50 of sound: 57,600 samples, 1.306 s

std::vector<MusicFault> Faults()
{
    const std::vector<uint8_t> song = ReadBytes(Production() / kMusic);
    const std::vector<size_t> starts = FrameStarts(song);
    if (starts.size() <= kCutFrames + 1)
        return {};
    const std::string unreadable =
        std::string(kMusic) + ": the music cannot be read (it holds no MP3 stream); the timeline runs without an end";
    const std::string cut = std::string(kMusic) + ": the music ends at 0:01.306, before its header's 2:40.000";
    const uint64_t cutLength = (kCutFrames - 1) * 1152 * 4;
    const auto atFrame = std::vector<uint8_t>(song.begin(), song.begin() + long(starts[kCutFrames]));
    const auto midFrame = std::vector<uint8_t>(song.begin(), song.begin() + long(starts[kCutFrames] + 300));
    return {
        {"empty", {}, unreadable, 0},
        {"random", RandomBytes(), unreadable, 0},
        {"wav", Wav(), unreadable, 0},
        {"cut_at_a_frame", atFrame, cut, cutLength},
        {"cut_mid_frame", midFrame, cut, cutLength},
    };
}

fs::path ProductionWith(const MusicFault& fault)
{
    const fs::path copy = TempPath(std::string("music_fault_") + fault.name);
    fs::remove_all(copy);
    fs::copy(Production(), copy, fs::copy_options::recursive | fs::copy_options::create_hard_links);
    fs::remove(copy / kMusic);
    std::ofstream(copy / kMusic, std::ios::binary)
        .write(reinterpret_cast<const char*>(fault.bytes.data()), std::streamsize(fault.bytes.size()));
    return copy;
}

// The lines of a run but its progress and the count of marks a short song leaves unfired (a
// line of its own, said whatever the reason the music is short).
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.rfind("kaplo: export ", 0) != 0 &&
            line.find(" marks after the music's end: they never fire") == std::string::npos)
            lines.push_back(line);
    return lines;
}

ProcessResult Kaplo(const fs::path& data, std::vector<std::string> extra, const std::vector<std::string>& env = {})
{
    std::vector<std::string> args = {BinPath("kaplo"), "--data", data.string(), "--resolution", "64x48"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProcess(args, kRunLimitMs, env);
}

// The last step of a run that ends with the music: the first whose position reaches the length.
int64_t LastStep(uint64_t lengthBytes)
{
    return int64_t((lengthBytes + kStepBytes - 1) / kStepBytes) + 1;
}

std::string Probe(const std::string& video, const std::string& stream, const std::string& entry)
{
    ProcessResult run = RunProcess({"ffprobe", "-v", "error", "-select_streams", stream, "-count_packets",
                                    "-show_entries", "stream=" + entry, "-of", "csv=p=0", video},
                                   kRunLimitMs);
    std::string out = run.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ','))
        out.pop_back();
    return out;
}

class MusicFaults : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override
    {
        faults = Faults();
        ASSERT_GT(faults.size(), GetParam()) << "the production's music is not the MP3 this test cuts";
        ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    }
    std::vector<MusicFault> faults;
};
} // namespace

TEST_P(MusicFaults, EveryModeSaysTheSameLineOnceAndUsesTheSameLength)
{
    const MusicFault& fault = faults[GetParam()];
    const fs::path data = ProductionWith(fault);
    const std::vector<std::string> once = {fault.line};
    const bool ends = fault.lengthBytes > 0;
    const std::vector<std::string> length = ends ? std::vector<std::string>{} : std::vector<std::string>{"--steps", "30"};
    const int64_t steps = ends ? LastStep(fault.lengthBytes) : 30;

    SCOPED_TRACE("the player, without sound and with a sound server of the test's own");
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.Start()) << "the private sound server did not start";
    for (const bool withSound : {false, true}) {
        ProcessResult player = Kaplo(
            data,
            [&] {
                std::vector<std::string> a = {"--go", "--window"};
                if (!withSound)
                    a.push_back("--no-sound");
                a.insert(a.end(), length.begin(), length.end());
                return a;
            }(),
            withSound ? sound.ClientEnvironment() : std::vector<std::string>{});
        ASSERT_FALSE(player.timedOut);
        EXPECT_EQ(player.status, 0) << player.err;
        EXPECT_EQ(Lines(player.err), once) << (withSound ? "with sound" : "without sound");
    }

    SCOPED_TRACE("headless, --frames");
    const fs::path frames = data / "frames";
    ProcessResult headless = Kaplo(data, [&] {
        std::vector<std::string> a = {"--headless", "--frames", frames.string()};
        a.insert(a.end(), length.begin(), length.end());
        return a;
    }());
    ASSERT_FALSE(headless.timedOut);
    EXPECT_EQ(headless.status, 0) << headless.err;
    EXPECT_EQ(Lines(headless.err), once);
    EXPECT_EQ(std::distance(fs::directory_iterator(frames), fs::directory_iterator()), steps);

    SCOPED_TRACE("--export");
    const std::string video = (data / "video.mp4").string();
    ProcessResult exported = Kaplo(data, [&] {
        std::vector<std::string> a = {"--export", video};
        a.insert(a.end(), length.begin(), length.end());
        return a;
    }());
    ASSERT_FALSE(exported.timedOut);
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(Lines(exported.err), once);
    EXPECT_EQ(Probe(video, "v:0", "nb_read_packets"), std::to_string(steps));
    if (ends) {
        const double seconds = std::atof(Probe(video, "a:0", "duration").c_str());
        EXPECT_NEAR(seconds, double(steps) * 0.04, 0.05) << "the sound lasts as long as the pictures";
    } else {
        EXPECT_EQ(Probe(video, "a:0", "codec_name"), "") << "without readable music the video is silent";
    }

    SCOPED_TRACE("the studio");
    const fs::path commands = data / "commands.txt";
    std::ofstream(commands) << "pause\nseek 200\nstatus\nquit\n";
    ProcessResult studio = Kaplo(data, {"--studio", "--headless", "--control", commands.string()});
    ASSERT_FALSE(studio.timedOut);
    EXPECT_EQ(studio.status, 0) << studio.err;
    EXPECT_EQ(Lines(studio.err), once);
    if (ends) {
        const std::string expected = "ok step " + std::to_string(steps) + " pos " + std::to_string(fault.lengthBytes);
        EXPECT_EQ(studio.out.find("\n" + expected + " paused 1"), studio.out.find("\nok step")) << studio.out;
        EXPECT_NE(studio.out.find(expected), std::string::npos) << studio.out;
    }
}

// Without music to end it, a run that writes its frames needs its length: refused with the usage.
TEST_P(MusicFaults, WritingFramesWithoutALengthIsRefusedWithTheUsage)
{
    const MusicFault& fault = faults[GetParam()];
    if (fault.lengthBytes > 0)
        return;  // a song cut short still ends the run
    const fs::path data = ProductionWith(fault);
    const std::string why = std::string(kMusic) + " holds no MP3 stream, so the music cannot end the run";
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"--headless", "--frames", (data / "f").string()},
                                                 std::vector<std::string>{"--export", (data / "v.mkv").string()}}) {
        SCOPED_TRACE(mode[0]);
        ProcessResult run = Kaplo(data, mode);
        ASSERT_FALSE(run.timedOut) << "it ran without end";
        EXPECT_EQ(run.status, 2) << run.err;
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_GE(lines.size(), 2u) << run.err;
        EXPECT_EQ(lines[0], "kaplo: " + std::string(mode[0] == "--export" ? "--export" : "--frames") +
                                " needs --steps or --duration: " + why);
        EXPECT_EQ(lines[1].rfind("usage: kaplo", 0), 0u) << lines[1];
        EXPECT_FALSE(fs::exists(data / "v.mkv"));
    }
}

namespace {
std::string FaultName(const ::testing::TestParamInfo<size_t>& info)
{
    static const char* const kNames[] = {"empty", "random", "wav", "cut_at_a_frame", "cut_mid_frame"};
    return kNames[info.param];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(EachFault, MusicFaults, ::testing::Range<size_t>(0, 5), FaultName);
