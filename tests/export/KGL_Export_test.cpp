// kaplo --export end to end on a small production of its own (our writers, and an MP3 of
// exactly 8 s made with libmp3lame): the streams ffprobe finds, the frames against the
// PNG frames of the same run, the same video twice, and the ways an export must fail cleanly.
#include "tests/engine/KGL_MusicFixture.h"
#include "tests/engine/KGL_ProductionFixture.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include "platform/KGL_Png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Five minutes in milliseconds, given to each child process the tests run to its end; the
// interrupted export has its own shorter wait.
constexpr int kRunLimitMs = 300000;
// A step lasts 1764 samples at 44100 Hz, so 25 steps make one second. A whole run draws one frame
// more than this count, because the step that reaches the music's end is drawn too.
constexpr int kMusicSteps = 200;  // 8 s of music: a whole run draws steps 1..201
// One AAC frame at 44.1 kHz: how far the audio may be from the video's length.
constexpr double kAudioFrameSeconds = 1024.0 / 44100.0;
// Both sides are even, so the picture needs no padding and an RGB frame is exactly 64 * 48 * 3 =
// 9216 bytes. The raw frame comparison depends on that.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Gives the folder of the production that the tests share, or an empty string when its song could
// not be written.
const std::string& DataDir()
{
    // A static local runs its initialiser once, on the first call, so the production is written
    // once per test process. A failure is kept as well: later calls get the same empty string and
    // nothing is tried again.
    static const std::string dir = [] {
        const std::string d = TempPath("export_production");
        // Scene changes and flashes, so the frames differ from step to step.
        WriteFixtureProduction(d, {{MarkTimeForStep(5), 2},
                                   {MarkTimeForStep(30), 20},
                                   {MarkTimeForStep(60), 3},
                                   {MarkTimeForStep(90), 7},
                                   {MarkTimeForStep(120), 4},
                                   {MarkTimeForStep(170), 37}});
        // 200 * 1764 = 352800 samples per channel, which is 8 s at 44100 Hz. The expected frame
        // counts below follow from this length.
        if (WriteTestMp3(d + "/escena/TRK-KAPLO.mp3", 44100, 2, kMusicSteps * 1764).empty())
            return std::string();
        return d;
    }();
    return dir;
}

// Runs kaplo to its end on the shared production at 64x48. The extra options follow the fixed
// ones, and env holds NAME=value entries for the child. A test that needs another size or a
// command in front builds its own argument list.
ProcessResult RunExport(const std::string& output, const std::vector<std::string>& extra,
                     const std::vector<std::string>& env = {})
{
    std::vector<std::string> argv = {BinPath("kaplo"), "--data", DataDir(), "--export", output, "--resolution",
                                     std::to_string(kWidth) + "x" + std::to_string(kHeight)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProcess(argv, kRunLimitMs, env);
}

// Drops line ends from the back only; spaces and inner line breaks stay, and an empty text comes
// back empty.
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The entries ffprobe gives for the first stream of a kind ("v:0", "a:0"), by name.
std::map<std::string, std::string> Probe(const std::string& file, const std::string& stream)
{
    // With -count_frames ffprobe decodes the stream and counts what it reads, so nb_read_frames
    // does not rest on what the container claims. The nw=1 option leaves out the section lines
    // around the entries.
    ProcessResult probe = RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                                      "-show_entries", "stream=codec_name,pix_fmt,width,r_frame_rate,nb_read_frames,duration",
                                      "-of", "default=nw=1", file},
                                     kRunLimitMs);
    EXPECT_EQ(probe.status, 0) << probe.err;
    std::map<std::string, std::string> entries;
    std::istringstream in(probe.out);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first equals sign, so "r_frame_rate=25/1" gives the value "25/1". An entry
        // ffprobe did not print is absent from the map; callers reading it with [] get an empty
        // string, which fails their comparison.
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            entries[line.substr(0, equals)] = Trimmed(line.substr(equals + 1));
    }
    return entries;
}

// The per-frame hashes of the decoded video stream, without ffmpeg's header lines.
std::vector<std::string> FrameHashes(const std::string& file)
{
    // The framemd5 output has one line per decoded frame, holding its timestamps and size beside
    // the hash, so comparing these lists compares timing as well as pixels. The -nostdin option
    // keeps ffmpeg from reading the test's own input.
    ProcessResult run =
        RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-map", "0:v", "-f", "framemd5", "-"},
                   kRunLimitMs);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

// Lists files and folders directly in dir, by name. Folders are not entered, so a test that cares
// about their contents must look inside them itself.
std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // The order of a directory iterator is unspecified; sorting lets callers compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// Empties the folder if an earlier run left it, so whatever Entries finds there later was made by
// the current test.
fs::path FreshDir(const std::string& name)
{
    fs::path dir = TempPath(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Counts line breaks, not pieces of text: a last line without its break is not counted, so a
// message must end its line to count as one.
int Lines(const std::string& text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

// The assertion in SetUp is fatal, so when the production could not be written the test body does
// not run at all.
class Export : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(DataDir().empty()) << "cannot write the fixture production"; }
};

struct LengthCase {
    const char* name;
    std::vector<std::string> options;
    // The steps drawn, times fps / 25: 100 steps at 50 a second give 200 frames.
    int frames;  // video frames expected
    int fps;
};
} // namespace

TEST_F(Export, VideoHasOneFramePerStepAtItsRateAndAudioAsLongAsTheVideo)
{
    // The end is the nearer of --steps and step 201, so 900 still gives 201 frames. At 60 a
    // second, 100 steps last 4 s and give 240 frames. --steps counts from the start of the music,
    // not from --start: starting at 2 s skips 50 steps, and 150 - 50 leaves 100.
    const std::vector<LengthCase> cases = {
        {"whole", {}, kMusicSteps + 1, 25},  // to the step that reaches the music's end
        {"steps", {"--steps", "150"}, 150, 25},
        {"past_the_end", {"--steps", "900"}, kMusicSteps + 1, 25},
        {"fps50", {"--steps", "100", "--fps", "50"}, 200, 50},
        {"fps60", {"--steps", "100", "--fps", "60"}, 240, 60},
        {"start", {"--start", "2", "--steps", "150"}, 100, 25},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshDir(std::string("export_length_") + c.name);
        const std::string video = (dir / "demo.mp4").string();
        ProcessResult run = RunExport(video, c.options);
        ASSERT_FALSE(run.timedOut);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"demo.mp4"});  // the temporary name is gone

        std::map<std::string, std::string> v = Probe(video, "v:0");
        EXPECT_EQ(v["codec_name"], "h264");
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
        EXPECT_EQ(v["nb_read_frames"], std::to_string(c.frames));
        EXPECT_EQ(v["r_frame_rate"], std::to_string(c.fps) + "/1");
        EXPECT_EQ(v["width"], std::to_string(kWidth));
        // For the whole run this is 201 / 25 = 8.04 s, while the music lasts 8 s. The 0.04 s
        // between them is more than one AAC frame (about 0.023 s), so audio that merely stopped
        // with the music would fail here.
        const double videoSeconds = double(c.frames) / c.fps;
        EXPECT_NEAR(std::atof(Probe(video, "a:0")["duration"].c_str()), videoSeconds, kAudioFrameSeconds);
    }
}

TEST_F(Export, FramesAreTheDrawnStepsTopRowFirstRepeatedAtFiftyASecond)
{
    // rawvideo keeps the RGB bytes, so each video frame is exactly the PNG frame of its step.
    const fs::path dir = FreshDir("export_raw");
    const std::string video = (dir / "demo.nut").string();
    const fs::path frames = dir / "frames";
    // Long enough to pass the marks at steps 5, 30 and 60, so the drawn frames have reasons to
    // differ.
    const int steps = 70;
    ProcessResult run = RunExport(video, {"--steps", std::to_string(steps), "--fps", "50", "--export-codec",
                                       "rawvideo", "--frames", frames.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string raw = (dir / "frames.rgb").string();
    ProcessResult decode = RunProcess(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", video, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24", raw},
        kRunLimitMs);
    ASSERT_EQ(decode.status, 0) << decode.err;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frameBytes = size_t(kWidth) * kHeight * 3;
    // 9216 * 70 * 2 = 1290240 bytes, two copies of each step. The check must be fatal: the loop
    // below moves iterators through bytes without testing the range again.
    ASSERT_EQ(bytes.size(), frameBytes * steps * 2);

    int differing = 0;
    for (int step = 1; step <= steps; ++step) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", step);
        std::vector<uint8_t> png;
        int width = 0, height = 0;
        ASSERT_TRUE(ReadPngRGB((frames / name).string().c_str(), png, width, height)) << name;
        ASSERT_EQ(png.size(), frameBytes);
        for (int copy = 0; copy < 2; ++copy) {
            // Frames lie one after another with both copies of a step together. Step 3, copy 1 is
            // frame (3 - 1) * 2 + 1 = 5, which starts at byte 46080.
            const auto begin = bytes.begin() + std::ptrdiff_t(frameBytes * size_t((step - 1) * 2 + copy));
            EXPECT_TRUE(std::equal(png.begin(), png.end(), begin)) << "step " << step << " copy " << copy;
        }
        // Compares each PNG with the one before it. If all the frames were alike, frames in the
        // wrong order would still match, so at least one change is required after the loop.
        if (step > 1) {
            std::vector<uint8_t> before(png.size());
            std::snprintf(name, sizeof name, "frame_%06d.png", step - 1);
            ASSERT_TRUE(ReadPngRGB((frames / name).string().c_str(), before, width, height));
            differing += before != png;
        }
    }
    EXPECT_GT(differing, 0) << "the fixture's frames never change; the comparison proves nothing";
}

// The progress line tells how the cores are shared: those the process may run on (taskset), or --threads.
TEST_F(Export, TheProgressLineSaysHowTheCoresAreShared)
{
    const fs::path dir = FreshDir("export_threads");
    // The cases share one output name, so the second and third exports also have to replace a
    // finished video.
    const std::string video = (dir / "demo.mp4").string();
    struct Case {
        std::vector<std::string> prefix;
        std::vector<std::string> extra;
        const char* said;
    };
    // The first case takes its count from the two cores taskset allows. The last allows one core
    // but asks for three threads, and expects the option to win.
    const Case cases[] = {
        {{"taskset", "-c", "0,1"}, {}, "(2 cores: 2 drawing, 1 encoding)"},
        {{}, {"--threads", "6"}, "(6 cores: 6 drawing, 2 encoding)"},
        {{"taskset", "-c", "0"}, {"--threads", "3"}, "(3 cores: 3 drawing, 1 encoding)"},
    };
    for (const Case& c : cases) {
        // The prefix has to come first: taskset sets the allowed cores and then runs the rest of
        // the line, which inherits them.
        std::vector<std::string> argv = c.prefix;
        argv.insert(argv.end(), {BinPath("kaplo"), "--data", DataDir(), "--export", video, "--resolution",
                                 std::to_string(kWidth) + "x" + std::to_string(kHeight), "--steps", "20"});
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        const ProcessResult run = RunProcess(argv, kRunLimitMs);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

TEST_F(Export, TwoExportsDecodeToTheSameFrames)
{
    const fs::path dir = FreshDir("export_twice");
    const std::string first = (dir / "a.mp4").string();
    const std::string second = (dir / "b.mp4").string();
    ASSERT_EQ(RunExport(first, {"--steps", "120"}).status, 0);
    ASSERT_EQ(RunExport(second, {"--steps", "120"}).status, 0);
    // Decoded frames are compared, not the bytes of the files. The count of 120 keeps two empty
    // lists from passing as equal.
    const std::vector<std::string> hashes = FrameHashes(first);
    EXPECT_EQ(hashes.size(), 120u);
    EXPECT_EQ(hashes, FrameHashes(second));
}

TEST_F(Export, WithoutFfmpegFailsAtOnceSayingHowToInstallIt)
{
    const fs::path dir = FreshDir("export_no_ffmpeg");
    const fs::path emptyPath = FreshDir("export_empty_path");
    // The empty folder is the whole PATH, so an ffmpeg installed on the machine cannot be found
    // through it.
    ProcessResult run = RunExport((dir / "demo.mp4").string(), {"--steps", "50"}, {"PATH=" + emptyPath.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("apt-get install ffmpeg"), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_TRUE(Entries(dir).empty());
}

TEST_F(Export, UnwritablePlacesFailWithOneLineAndNoFile)
{
    const fs::path dir = FreshDir("export_unwritable");
    std::ofstream(dir / "plain-file") << "not a directory";
    fs::create_directories(dir / "a-directory");
    // Three different obstacles: a parent that is a plain file, a parent that does not exist, and
    // a target that is itself a folder.
    for (const fs::path& target : {dir / "plain-file" / "demo.mp4", dir / "missing" / "demo.mp4", dir / "a-directory"}) {
        SCOPED_TRACE(target.string());
        ProcessResult run = RunExport(target.string(), {"--steps", "50"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("cannot write the video"), std::string::npos) << run.err;
        EXPECT_EQ(Lines(run.err), 1) << run.err;
        // The same two names as before the run: the missing parent must not be created, and no
        // temporary file may stay.
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"a-directory", "plain-file"}));
        // Entries does not look into folders, so a file left inside this one needs its own check.
        EXPECT_TRUE(fs::is_empty(dir / "a-directory"));
    }
}

TEST_F(Export, FfmpegFailingOrStoppingEndsWithStatusOneAndNoFile)
{
    // A stand-in ffmpeg that takes a little of the stream and quits: kaplo's writes then meet a
    // closed pipe, which must end the export with a line, not kill kaplo by SIGPIPE.
    const fs::path bin = FreshDir("export_quitting_ffmpeg_bin");
    {
        // The inner block closes the stream before the script is run. Until then its text may
        // still be buffered, and Linux refuses to execute a file that is open for writing.
        std::ofstream script(bin / "ffmpeg");
        script << "#!/bin/sh\nhead -c 20000 >/dev/null\necho 'ffmpeg: No space left on device' >&2\nexit 1\n";
    }
    // A file made by ofstream has no execute permission, so it could not be started as a program
    // without this.
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const std::string path = "PATH=" + bin.string() + ":/usr/bin:/bin";

    struct FailCase {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> env;
    };
    const std::vector<FailCase> cases = {
        {"quitting", {"--steps", "300"}, {path}},
        {"unknown_codec", {"--steps", "50", "--export-codec", "no-such-codec"}, {}},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshDir(std::string("export_failing_") + c.name);
        ProcessResult run = RunExport((dir / "demo.mp4").string(), c.options, c.env);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1) << run.err;  // -1 would mean killed by a signal
        EXPECT_NE(run.err.find("kaplo: cannot write the video"), std::string::npos) << run.err;
        EXPECT_TRUE(Entries(dir).empty());
    }
}

TEST_F(Export, RunsThatCannotMakeAVideoAreRefusedAtOnce)
{
    const fs::path dir = FreshDir("export_refused");
    // Options that can never make a video are a usage error; a start after the music's end is found later.
    struct Case {
        std::vector<std::string> options;
        int status;
    };
    // No steps leave nothing to draw, a start at 1 s is already step 25, and a loop has no end.
    // These show in the options alone and give status 2. A start at 60 s is wrong only because
    // this music lasts 8 s, hence status 1.
    for (const Case& c : {Case{{"--steps", "0"}, 2}, Case{{"--start", "1", "--steps", "25"}, 2}, Case{{"--loop"}, 2},
                          Case{{"--start", "60"}, 1}}) {
        SCOPED_TRACE(c.options[0]);
        ProcessResult run = RunExport((dir / "demo.mp4").string(), c.options);
        EXPECT_EQ(run.status, c.status) << run.err;
        // The usage text may take several lines, so the one-line rule is checked only for the run
        // that fails later.
        if (c.status == 2)
            EXPECT_NE(run.err.find("usage: kaplo"), std::string::npos) << run.err;
        else
            EXPECT_EQ(Lines(run.err), 1) << run.err;
        EXPECT_TRUE(Entries(dir).empty());
    }
}

TEST_F(Export, InterruptedExportEndsWithTheSignalsStatusAndNoFile)
{
    // A stand-in ffmpeg that never reads: kaplo fills the pipe and waits in write() when Ctrl-C comes.
    const fs::path bin = FreshDir("export_stuck_ffmpeg_bin");
    {
        std::ofstream script(bin / "ffmpeg");
        // With exec, sleep takes the shell's place and keeps its process id, so ending that
        // process leaves no separate sleep behind.
        script << "#!/bin/sh\nexec sleep 600\n";
    }
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const fs::path dir = FreshDir("export_interrupted");
    ChildProcess kaplo;
    ASSERT_TRUE(kaplo.Start({BinPath("kaplo"), "--data", DataDir(), "--export", (dir / "demo.mp4").string(),
                             "--resolution", "64x48"},
                            {"PATH=" + bin.string() + ":/usr/bin:/bin"}));
    // Looks every 0.1 s, for up to 60 s, until the temporary file shows that the export has begun.
    // A signal sent earlier could arrive before there is anything to clean up.
    for (int i = 0; i < 600 && Entries(dir).empty(); ++i)
        usleep(100000);
    ASSERT_EQ(Entries(dir).size(), 1u) << "the export never created its temporary file";
    // Half a second more for the pipe to fill, so that the signal meets a blocked write.
    usleep(500000);
    // The signal goes to kaplo's process alone, whereas Ctrl-C in a terminal reaches the whole
    // foreground group, ffmpeg included.
    kill(kaplo.Pid(), SIGINT);
    const std::optional<int> status = kaplo.WaitExit(60000);
    ASSERT_TRUE(status.has_value());
    // The shell's convention for a death by signal: SIGINT is 2, so the status is 130.
    EXPECT_EQ(*status, 128 + SIGINT);
    EXPECT_NE(kaplo.Err().find("interrupted"), std::string::npos) << kaplo.Err();
    EXPECT_TRUE(Entries(dir).empty());
}

TEST_F(Export, NameWithoutExtensionGivesMp4AndOddSizesGetAnEvenPicture)
{
    // H.264 in 4:2:0 needs even sides: one black column and row are added.
    const fs::path dir = FreshDir("export_odd");
    const std::string video = (dir / "demo").string();
    // RunExport always passes 64x48, so the odd size needs its own command line. 65x49 should
    // become 66x50; the width is the side checked below.
    ProcessResult run = RunProcess({BinPath("kaplo"), "--data", DataDir(), "--export", video, "--resolution", "65x49",
                                    "--steps", "20"},
                                   kRunLimitMs);
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> v = Probe(video, "v:0");
    EXPECT_EQ(v["width"], "66");
    EXPECT_EQ(v["nb_read_frames"], "20");
    // Probe asks about streams only, so the container needs a separate call. For MP4 ffprobe
    // prints a list of related format names, which is why the text is searched and not compared
    // whole.
    ProcessResult format =
        RunProcess({"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", video},
                   kRunLimitMs);
    EXPECT_NE(format.out.find("mp4"), std::string::npos) << format.out;
}
