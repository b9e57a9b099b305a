// kaplo --export --segments end to end on the small fixture production: a segmented export
// decodes to the very frames, timestamps and audio samples of an export in one piece and of the
// headless PNG frames, also at 60 frames a second where segments begin inside a step; damaged
// segments are redone alone; the join refuses gaps; bad options and foreign job folders are
// refused with nothing overwritten; a killed ffmpeg, a full disk and the interrupting signals end
// the export with one line and no temporary file.
#include "tests/engine/KGL_MusicFixture.h"
#include "tests/engine/KGL_ProductionFixture.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include "export/KGL_ExportSegments.h"
#include "platform/KGL_Png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Five minutes in milliseconds. Each child process gets this limit for itself, and
// AppearsWhileRunning counts up to the same number, so a hung export ends as a failure instead of
// blocking the whole suite.
constexpr int kLimitMs = 300000;
// The picture is kept tiny because frames are compared byte for byte: 64 x 48 pixels of three
// bytes are 9216 bytes a frame.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Steps 21 to 80: across the scene switches of the marks at steps 30 and 60.
const std::vector<std::string> kRange = {"--start", "0.8", "--steps", "80"};
// Has to agree with kRange. At 25 steps a second, 0.8 seconds are 20 steps already past, so the
// first exported step is 21. The names of the PNG files and the split into segments are computed
// from this value.
constexpr uint32_t kFirstStep = 21;
// Both ends count: 80 - 21 + 1 = 60. The literal texts "more than the 60 steps" and "20 of the 60
// frames" further down, and the case with 61 segments, rest on this number too.
constexpr int64_t kSteps = 60;

// Builds the fixture production on the first call and hands out the same path afterwards, so the
// tests of one process share it and must not write into it. An empty string means the music could
// not be written; SetUp turns that into a failure.
const std::string& DataDir()
{
    static const std::string dir = [] {
        const std::string d = TempPath("segments_production");
        WriteFixtureProduction(d, {{MarkTimeForStep(5), 2},
                                   {MarkTimeForStep(30), 20},
                                   {MarkTimeForStep(60), 3},
                                   {MarkTimeForStep(90), 7},
                                   {MarkTimeForStep(120), 4},
                                   {MarkTimeForStep(170), 37}});
        // 1764 samples are one step at 44100 Hz and 25 steps a second, so the music lasts 200
        // steps or 8 seconds. That reaches past the last mark at step 170 and well past the end of
        // kRange.
        if (WriteTestMp3(d + "/escena/TRK-KAPLO.mp3", 44100, 2, 200 * 1764).empty())
            return std::string();
        return d;
    }();
    return dir;
}

// Only builds the command line. It is separate from Kaplo so that tests which must signal or watch
// a running export can pass the same arguments to a ChildProcess, or put another program in front
// of them.
std::vector<std::string> KaploArgs(const std::string& output, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv = {BinPath("kaplo"), "--data", DataDir(), "--export", output, "--resolution",
                                     std::to_string(kWidth) + "x" + std::to_string(kHeight)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

ProcessResult Kaplo(const std::string& output, const std::vector<std::string>& extra,
                    const std::vector<std::string>& env = {})
{
    return RunProcess(KaploArgs(output, extra), kLimitMs, env);
}

// The first list is taken by value, so the caller's list stays as it was and shared option lists
// such as kRange can be extended again and again.
std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The decoded video frames as ffmpeg's framemd5 lines: stream, dts, pts, duration, size, hash.
std::vector<std::string> FrameLines(const std::string& file)
{
    // A failed ffmpeg is reported here as a non-fatal failure. That matters because two failed
    // decodes would both give an empty list, and the comparison in the calling test would then
    // pass.
    ProcessResult run =
        RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-map", "0:v", "-f", "framemd5", "-"}, kLimitMs);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    // The lines starting with '#' are framemd5's header about the stream and the format, not
    // frames, so they must not enter the count or the comparison.
    for (const std::string& line : OutputLines(run.out))
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

// The frame times ffprobe reads from the container (one a line; a key frame's side data left out).
std::vector<std::string> FrameTimes(const std::string& file)
{
    // Reads the times as the container states them, without ffmpeg's framemd5 step in between, as
    // a second witness beside FrameLines.
    ProcessResult run = RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "frame=pts_time", "-of", "csv=p=0", file},
                                   kLimitMs);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> times;
    for (std::string line : OutputLines(run.out)) {
        // ffprobe can end a line with an empty csv field; "0.040000," becomes "0.040000", so that
        // the same time compares equal whether or not the frame carried side data.
        while (!line.empty() && line.back() == ',')
            line.pop_back();
        if (!line.empty())
            times.push_back(line);
    }
    return times;
}

// The hash of the decoded audio samples.
std::string AudioHash(const std::string& file)
{
    // Hashing the decoded samples rather than the file leaves container differences out of the
    // comparison. A video without an audio stream makes the -map fail, which the status check
    // reports.
    ProcessResult run = RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-map", "0:a", "-f", "md5", "-"},
                                   kLimitMs);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// Decodes the whole video into one run of RGB bytes, frame after frame with no header or padding,
// so that frame n starts at n times the frame size. The raw file lies beside the video for a
// moment and is removed before returning.
std::vector<uint8_t> DecodedRgb(const std::string& file)
{
    const std::string raw = file + ".rgb";
    ProcessResult run = RunProcess(
        {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", file, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24", raw},
        kLimitMs);
    EXPECT_EQ(run.status, 0) << run.err;
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(raw);
    return bytes;
}

// The names are sorted because a directory is listed in no particular order and the tests compare
// whole lists. A folder that does not exist gives an empty list rather than an exception, so an
// empty result does not prove that the folder is there.
std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The export's temporary files start with a dot, like the .kaplo-tmp- name used in the resume
// test, so a leading dot is what marks a leftover. A missing folder counts as having none, which
// lets the fault tests ask about a job folder that may never have been made.
bool HasHiddenFile(const fs::path& dir)
{
    for (const std::string& name : Entries(dir))
        if (name[0] == '.')
            return true;
    return false;
}

// Empties the folder first. Tests that loop over cases reuse one name, and files left by the case
// before, or by an earlier run of the suite, would spoil the checks on what a folder holds.
fs::path FreshDir(const std::string& name)
{
    fs::path dir = TempPath(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// kaplo's lines on stderr other than its plain progress reports.
std::vector<std::string> MessageLines(const std::string& err)
{
    // rfind with position 0 only tests the start of the line: "kaplo: export ..." is dropped,
    // while "kaplo: cannot join the video ..." stays. Tests that demand exactly one line of error
    // depend on this filter.
    std::vector<std::string> lines;
    for (const std::string& line : OutputLines(err))
        if (!line.empty() && line.rfind("kaplo: export ", 0) != 0)
            lines.push_back(line);
    return lines;
}

// Tells whether a file was left alone, which its content cannot show, since a segment rendered
// again may have the same bytes. A new file renamed into place changes the inode, and a rewrite in
// place changes the modification time.
struct FileIdentity {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileIdentity& o) const
    {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// When stat fails the result keeps its zero values, so two missing files compare as equal. Callers
// need the file to exist when they take the first identity.
FileIdentity Identity(const fs::path& path)
{
    struct stat info {};
    FileIdentity id;
    if (stat(path.c_str(), &info) == 0) {
        id.inode = info.st_ino;
        id.modified = info.st_mtim;
    }
    return id;
}

// A file that cannot be opened reads as an empty string. The tests that use it compare against or
// search for text that is not empty, so a missing file shows up as a failure there.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The processes whose parent is `pid`.
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    // Linux has no call that lists a process's children, so this walks /proc and keeps each
    // process whose stat line names pid as its parent. The answer is a snapshot: children can come
    // and go while it is being taken.
    std::vector<pid_t> children;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the folders with a purely numeric name are processes; entries such as /proc/self or
        // /proc/cpuinfo are passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // The stat line reads "1234 (sh) S 1200 ...". The name in the parentheses may itself hold
        // spaces or a ')', so the fields are counted from the last ')'. Skipping two characters
        // leaves "S 1200 ...", the state and then the parent. A process that ended meanwhile gives
        // an empty line and is skipped.
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid)
            children.push_back(pid_t(std::stol(name)));
    }
    return children;
}

// The kernel cuts this name to 15 characters, which is enough for "ffmpeg". For a process that is
// already gone the result is empty.
std::string CommandName(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// An ffmpeg below `root` (a child or a grandchild), waited for up to the limit; 0 when none came.
pid_t WaitForFfmpegBelow(pid_t root, ChildProcess& kaplo)
{
    // Up to 1200 rounds with a pause of 50 ms, so about a minute at least, given up early when
    // kaplo ends, because no ffmpeg can come after that.
    for (int i = 0; i < 1200 && kaplo.Running(); ++i) {
        std::vector<pid_t> level = ChildrenOf(root);
        // The list grows while it is walked: the children found are appended and visited in their
        // turn, so nearer processes are looked at first. The loop uses an index because push_back
        // may move the elements and would break iterators.
        for (size_t k = 0; k < level.size(); ++k) {
            if (CommandName(level[k]) == "ffmpeg")
                return level[k];
            for (pid_t grandchild : ChildrenOf(level[k]))
                level.push_back(grandchild);
        }
        usleep(50000);
    }
    return 0;
}

// A folder with an ffmpeg that reads its frames no faster than real time (then runs the real one),
// so that a test can act while an export is surely under way.
std::string SlowFfmpegPath()
{
    // Written once per process and then reused, since the string does not depend on the test. It
    // is an environment entry for the child only; the PATH of the test itself does not change.
    static const std::string path = [] {
        const fs::path bin = TempPath("slow_ffmpeg_bin");
        fs::create_directories(bin);
        // -re comes before the passed arguments because it is an input option and acts on the
        // first -i after it. The absolute path keeps the script from finding itself through PATH,
        // and exec keeps the process id, so a signal sent to that id reaches the real ffmpeg and
        // not a shell around it.
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\nexec /usr/bin/ffmpeg -re \"$@\"\n";
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        return "PATH=" + bin.string() + ":/usr/bin:/bin";
    }();
    return path;
}

class SegmentedExport : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs kaplo on a
    // production that is not there.
    void SetUp() override { ASSERT_FALSE(DataDir().empty()) << "cannot write the fixture production"; }
};
} // namespace

// The segments running at once share the cores (each encoder gets its share's third), and one
// job at a time is an export in one piece: the same frames, no job folder, no join.
TEST_F(SegmentedExport, SegmentsOnOneMachineShareItsCoresAndOneJobIsOneProcess)
{
    const fs::path dir = FreshDir("segments_cores");
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path log = dir / "ffmpeg-calls.txt";
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\nexec /usr/bin/ffmpeg \"$@\"\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const std::string path = "PATH=" + bin.string() + ":/usr/bin:/bin";
    const std::vector<std::string> options = Plus(kRange, {"--export-codec", "ffv1"});

    const std::string split = (dir / "split.mkv").string();
    ProcessResult shared = Kaplo(split, Plus(options, {"--segments", "3", "--jobs", "2", "--threads", "6"}), {path});
    ASSERT_EQ(shared.status, 0) << shared.err;
    std::ifstream calls(log);
    int segmentEncoders = 0;
    // Only calls that name rawvideo are counted: those are the encoders fed with raw frames, while
    // the join also runs ffmpeg and would spoil the count.
    for (std::string line; std::getline(calls, line);)
        if (line.find("rawvideo") != std::string::npos) {
            ++segmentEncoders;
            // 6 threads over 2 jobs are 3 for each, and a third of that is 1. The space after the
            // number is part of the search, so that "-threads 16" would not pass for "-threads 1".
            EXPECT_NE(line.find("-threads 1 "), std::string::npos) << "6 cores for 2 jobs, 3 each: " << line;
        }
    // Three encoders although only two run at a time: each segment has an ffmpeg of its own, and
    // the third starts when a job is free.
    EXPECT_EQ(segmentEncoders, 3);

    const std::string whole = (dir / "whole.mkv").string();
    const std::string oneJob = (dir / "one-job.mkv").string();
    ASSERT_EQ(Kaplo(whole, options).status, 0);
    // The log still holds the calls of the segmented export, so it is removed before the count for
    // the single job; the script's >> creates it again. The export to whole.mkv ran without the
    // logging PATH and left no line in it.
    fs::remove(log);
    ProcessResult single = Kaplo(oneJob, Plus(options, {"--segments", "3", "--jobs", "1"}), {path});
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_FALSE(fs::exists(oneJob + ".parts"));
    std::ifstream oneCall(log);
    int encoders = 0;
    for (std::string line; std::getline(oneCall, line);)
        ++encoders;
    EXPECT_EQ(encoders, 1) << "one ffmpeg for the whole video, no join";
    EXPECT_EQ(FrameLines(oneJob), FrameLines(whole));
}

// Makes the same range twice with the same encoder, once in one piece and once in segments, and
// compares the pictures, the times and the sound. Where the encoder keeps RGB the joined video is
// also held against the PNGs, which catches an error that both exports would share.
TEST_F(SegmentedExport, JoinedVideoHasTheFramesTimesAndSoundOfAnExportInOnePiece)
{
    struct Case {
        const char* name;
        int fps;
        int segments;
        std::vector<std::string> encoder;
        const char* extension;
        bool rgb;  // the encoder keeps RGB: the frames can be held against the PNGs byte for byte
    };
    // At 25 frames a second a step is one frame, so three equal shares are 20 steps and 20 frames.
    // At 60 frames a second five equal shares would be 12 steps or 28.8 frames, which is no whole
    // number, so the seams cannot lie on a step and on a frame at once. The lossless x264 case is
    // not compared with the PNGs because its frames are not kept as RGB.
    const Case cases[] = {
        {"ffv1_25", 25, 3, {"--export-codec", "ffv1"}, ".mkv", true},
        {"ffv1_60", 60, 5, {"--export-codec", "ffv1"}, ".mkv", true},
        {"x264_lossless_60", 60, 5, {"--export-crf", "0"}, ".mp4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshDir(std::string("segments_exact_") + c.name);
        const std::string whole = (dir / (std::string("whole") + c.extension)).string();
        const std::string joined = (dir / (std::string("joined") + c.extension)).string();
        const fs::path frames = dir / "frames";
        const std::vector<std::string> options = Plus(Plus(kRange, c.encoder), {"--fps", std::to_string(c.fps)});
        ProcessResult one = Kaplo(whole, Plus(options, {"--frames", frames.string()}));
        ASSERT_EQ(one.status, 0) << one.err;
        ProcessResult split = Kaplo(joined, Plus(options, {"--segments", std::to_string(c.segments), "--jobs", "2"}));
        ASSERT_EQ(split.status, 0) << split.err;
        // A successful segmented export writes nothing to stderr but its progress lines.
        EXPECT_EQ(MessageLines(split.err), std::vector<std::string>{}) << split.err;
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"frames", fs::path(joined).filename().string(),
                                                          fs::path(whole).filename().string()}))
            << "the job folder and every temporary file are gone";

        // Checked on its own because comparing the two videos would not notice it if both were
        // short by the same frames.
        const int64_t expectedFrames = ExportFrames(kSteps, c.fps);
        const std::vector<std::string> wholeFrames = FrameLines(whole);
        EXPECT_EQ(wholeFrames.size(), size_t(expectedFrames));
        EXPECT_EQ(FrameLines(joined), wholeFrames);  // every frame's time, length and picture
        EXPECT_EQ(FrameTimes(joined), FrameTimes(whole));
        const std::string sound = AudioHash(whole);
        // Without this, two failed decodes with an empty result would count as the same sound.
        EXPECT_NE(sound, "");
        EXPECT_EQ(AudioHash(joined), sound);
        if (!c.rgb)
            continue;

        // Every frame, the seams among them, shows the PNG of the step it belongs to.
        const std::vector<ExportSegment> segments = SplitExport(kFirstStep, kSteps, c.fps, c.segments);
        std::vector<int64_t> seams;
        // The start of segment 0 is the start of the video and joins nothing, so it is not a seam.
        // The list only adds a hint to the failure message; every frame is compared either way.
        for (const ExportSegment& s : segments)
            if (s.index > 0)
                seams.push_back(s.firstFrame);
        const std::vector<uint8_t> rgb = DecodedRgb(joined);
        const size_t frameBytes = size_t(kWidth) * kHeight * 3;
        // Fatal on purpose: the loop below computes offsets into rgb for each expected frame and
        // would read past its end if the video were short.
        ASSERT_EQ(rgb.size(), frameBytes * size_t(expectedFrames));
        for (int64_t frame = 0; frame < expectedFrames; ++frame) {
            // The integer division rounds down to the step that is on screen. At 60 frames a
            // second frame 2 gives 50 / 60 = 0, still step 21, and frame 3 gives 75 / 60 = 1, so
            // step 22; a step is thus shown for two or three frames. At 25 the frame number is the
            // step offset.
            const uint32_t step = kFirstStep + uint32_t(frame * 25 / c.fps);
            char name[32];
            std::snprintf(name, sizeof name, "frame_%06u.png", step);
            std::vector<uint8_t> png;
            int width = 0, height = 0;
            ASSERT_TRUE(ReadPngRGB((frames / name).string().c_str(), png, width, height)) << name;
            // Marks the frame on either side of a seam: the one a segment begins with, and through
            // frame + 1 the last one of the segment before it.
            const bool atSeam = std::count(seams.begin(), seams.end(), frame) + std::count(seams.begin(), seams.end(), frame + 1);
            EXPECT_TRUE(std::equal(png.begin(), png.end(), rgb.begin() + std::ptrdiff_t(frameBytes * size_t(frame))))
                << "frame " << frame << " is not step " << step << (atSeam ? " (at a seam)" : "");
        }
    }
}

// Checks that a timeline given on the command line also reaches the processes that render the
// segments; if they fell back to the production's own marks, the joined frames would differ from
// those of the export in one piece.
TEST_F(SegmentedExport, SegmentsPlayTheTimelineTextTheExportWasGiven)
{
    const fs::path dir = FreshDir("segments_timeline");
    const fs::path timeline = dir / "timeline.txt";
    // The times 1.0, 1.6 and 2.4 seconds lie inside the exported range, which runs from 0.8 to 80
    // / 25 = 3.2 seconds. Marks outside it could leave the pictures unchanged.
    std::ofstream(timeline) << "tempo 120\n1.0s 20\n1.6s 3\n2.4s 7\n";
    const std::vector<std::string> options = Plus(kRange, {"--export-codec", "ffv1"});
    const std::string marks = (dir / "marks.mkv").string();
    const std::string whole = (dir / "whole.mkv").string();
    const std::string joined = (dir / "joined.mkv").string();
    // An export with the production's own marks, made only as a contrast for the check below that
    // the timeline text really changes the pictures.
    ASSERT_EQ(Kaplo(marks, options).status, 0);
    ASSERT_EQ(Kaplo(whole, Plus(options, {"--timeline", timeline.string()})).status, 0);
    ProcessResult split = Kaplo(joined, Plus(options, {"--timeline", timeline.string(), "--segments", "3", "--jobs", "2"}));
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_NE(FrameLines(whole), FrameLines(marks)) << "the timeline text changes nothing; the test proves nothing";
    EXPECT_EQ(FrameLines(joined), FrameLines(whole));
}

// Makes four segments one by one, then damages one at a time and asks for all four again. Only the
// damaged one may be rendered, and the others must remain the very same files. Each round leaves
// the folder whole, which is what the next round starts from.
TEST_F(SegmentedExport, OnlyTheMissingOrDamagedSegmentIsRenderedAgain)
{
    const fs::path dir = FreshDir("segments_resume");
    const std::string video = (dir / "demo.mkv").string();
    const fs::path parts = dir / "demo.mkv.parts";
    const std::vector<std::string> options = Plus(kRange, {"--export-codec", "ffv1", "--segments", "4"});
    const std::string whole = (dir / "whole.mkv").string();
    ASSERT_EQ(Kaplo(whole, Plus(kRange, {"--export-codec", "ffv1"})).status, 0);

    // The segments as a cluster's workers make them, one command each.
    for (int s = 0; s < 4; ++s) {
        ProcessResult run = Kaplo(video, Plus(options, {"--segment", std::to_string(s)}));
        ASSERT_EQ(run.status, 0) << run.err;
    }
    struct Damage {
        const char* name;
        int segment;
        void (*apply)(const fs::path& file, const fs::path& record);
    };
    // The lambdas capture nothing, so they convert to the plain function pointers of the struct.
    // The four cases cover both halves of a finished segment, the file and its record: a segment
    // counts as done only when both are there and agree.
    const Damage damages[] = {
        {"file deleted, a killed run's half file beside it", 1,
         [](const fs::path& file, const fs::path&) {
             fs::remove(file);
             std::ofstream(file.parent_path() / ".kaplo-tmp-99999-a1b2c3.segment-0001.nut") << "half a segment";
         }},
        {"file truncated", 2, [](const fs::path& file, const fs::path&) { fs::resize_file(file, fs::file_size(file) / 2); }},
        {"wrong record", 3,
         [](const fs::path&, const fs::path& record) {
             std::string text = ReadFile(record);
             // "crc32: " is 7 characters long, so the 8 digits after it are replaced. The record
             // keeps its form and its length and disagrees with the file in the checksum alone.
             text.replace(text.find("crc32: ") + 7, 8, "00000000");
             std::ofstream(record) << text;
         }},
        {"record deleted", 0, [](const fs::path&, const fs::path& record) { fs::remove(record); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Taken anew in each round and before the damage, because the segment repaired in the
        // round before is a new file with a new identity.
        std::vector<FileIdentity> before;
        for (int s = 0; s < 4; ++s)
            before.push_back(Identity(parts / SegmentFileName(s)));
        d.apply(parts / SegmentFileName(d.segment), parts / SegmentRecordName(d.segment));
        for (int s = 0; s < 4; ++s) {
            ProcessResult run = Kaplo(video, Plus(options, {"--segment", std::to_string(s)}));
            ASSERT_EQ(run.status, 0) << run.err;
            const bool skipped = run.err.find("already done") != std::string::npos;
            // The damaged segment must not be reported as done, and each of the others must be: a
            // damaged file taken as finished fails here just as a needless second render does.
            EXPECT_EQ(skipped, s != d.segment) << "segment " << s << ": " << run.err;
            if (s != d.segment) {
                EXPECT_TRUE(Identity(parts / SegmentFileName(s)) == before[size_t(s)]) << "segment " << s << " was rewritten";
            }
        }
        // Also covers the half file planted in the first case: the run that renders the segment
        // again has to clear what a killed run left behind.
        EXPECT_FALSE(HasHiddenFile(parts));
    }

    // The same on this machine: one segment damaged, the others taken as they are.
    fs::remove(parts / SegmentFileName(2));
    ProcessResult local = Kaplo(video, Plus(options, {"--jobs", "2"}));
    ASSERT_EQ(local.status, 0) << local.err;
    // The local run has to render segment 2 alone and then join. The comparisons after it show
    // that a video of old and new segments equals the one made in one piece.
    EXPECT_NE(local.err.find("3 of 4 segments are already done"), std::string::npos) << local.err;
    EXPECT_EQ(FrameLines(video), FrameLines(whole));
    EXPECT_EQ(AudioHash(video), AudioHash(whole));
}

// A join over an incomplete set has to end with status 1 and one line that names the segment,
// without making a video. Once the segment is rendered again the same command succeeds, so a
// refused join does no harm to the job folder.
TEST_F(SegmentedExport, TheJoinRefusesAMissingOrDamagedSegmentNamingIt)
{
    const fs::path dir = FreshDir("segments_join_gap");
    const std::string video = (dir / "demo.mkv").string();
    const fs::path parts = dir / "demo.mkv.parts";
    const std::vector<std::string> options = Plus(kRange, {"--export-codec", "ffv1", "--segments", "3"});
    for (int s = 0; s < 3; ++s)
        ASSERT_EQ(Kaplo(video, Plus(options, {"--segment", std::to_string(s)})).status, 0);
    struct Gap {
        const char* name;
        int segment;
        void (*apply)(const fs::path& file);
    };
    // The second case takes only 100 bytes off the end, so the file is there and mostly readable;
    // checking that it exists would not be enough.
    const Gap gaps[] = {
        {"missing", 1, [](const fs::path& file) { fs::remove(file); }},
        {"short", 2, [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) - 100); }},
    };
    for (const Gap& g : gaps) {
        SCOPED_TRACE(g.name);
        g.apply(parts / SegmentFileName(g.segment));
        ProcessResult join = Kaplo(video, Plus(options, {"--join"}));
        EXPECT_EQ(join.status, 1);
        const std::vector<std::string> lines = MessageLines(join.err);
        ASSERT_EQ(lines.size(), 1u) << join.err;
        EXPECT_NE(lines[0].find("segment " + std::to_string(g.segment) + " of 3"), std::string::npos) << lines[0];
        // The job folder is the only entry: neither the video nor a temporary file was left beside
        // it.
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"demo.mkv.parts"});
        // Repairs the segment, so that the next case meets one gap only and the join after the
        // loop finds a full set.
        ASSERT_EQ(Kaplo(video, Plus(options, {"--segment", std::to_string(g.segment)})).status, 0);
    }
    ProcessResult join = Kaplo(video, Plus(options, {"--join"}));
    EXPECT_EQ(join.status, 0) << join.err;
    // After a successful join the job folder is removed, and the video is all that stays.
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"demo.mkv"});
}

TEST_F(SegmentedExport, BadSegmentOptionsAndForeignJobFoldersAreRefusedWithNothingOverwritten)
{
    const fs::path dir = FreshDir("segments_bad");
    const std::string video = (dir / "demo.mkv").string();
    const fs::path parts = dir / "demo.mkv.parts";
    // A job folder holding a segment of another export (3 segments where 4 are asked for).
    ASSERT_EQ(Kaplo(video, Plus(kRange, {"--export-codec", "ffv1", "--segments", "3", "--segment", "0"})).status, 0);
    // A file that already has the output's name, with content that is easy to recognise; each
    // refused command must leave it as it is.
    std::ofstream(video) << "an older video";
    const fs::path plan = dir / "plan";
    fs::create_directories(plan);
    std::ofstream(plan / "notes.txt") << "someone's notes";
    // The state of the foreign job folder before the cases run. The names and the text of the
    // record are compared after each case, so a refused command that still wrote into the folder
    // is noticed.
    const std::vector<std::string> before = Entries(parts);
    const std::string record = ReadFile(parts / SegmentRecordName(0));

    struct Case {
        const char* name;
        std::vector<std::string> options;
        int status;
        const char* says;
    };
    // Status 2 is for options that make no sense together and comes with the usage text; status 1
    // is for a request that is well formed but cannot be carried out. Segments count from 0, so 4
    // is the first number out of range for 4 segments, and 61 is the first count above the 60
    // steps.
    const std::vector<Case> cases = {
        {"no segments", {"--segments", "0"}, 2, "--segments wants"},
        {"jobs alone", {"--jobs", "2"}, 2, "go with --export FILE --segments N"},
        {"segment out of range", {"--segments", "4", "--segment", "4"}, 2, "is not one of the segments"},
        {"jobs and a plan", {"--segments", "4", "--jobs", "2", "--export-plan", plan.string()}, 2, "each go alone"},
        {"more segments than steps", {"--segments", "61"}, 1, "more than the 60 steps"},
        {"another export's folder", {"--segments", "4", "--jobs", "2"}, 1, "holds the segments of another export"},
        {"another export's folder, one segment", {"--segments", "4", "--segment", "1"}, 1, "another export"},
        {"another export's folder, join", {"--segments", "4", "--join"}, 1, "another export"},
        {"a plan into a folder of other files", {"--segments", "3", "--export-plan", plan.string()}, 1, "holds other files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The common part holds no --segments, so each case brings its own. That is how "--jobs 2"
        // alone can be refused although --export is there.
        ProcessResult run = Kaplo(video, Plus(Plus(kRange, {"--export-codec", "ffv1"}), c.options));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        if (c.status == 2) {
            // The usage text takes several lines, so the rule of a single message line is checked
            // only for status 1.
            EXPECT_NE(run.err.find("usage: kaplo"), std::string::npos);
        } else {
            EXPECT_EQ(MessageLines(run.err).size(), 1u) << run.err;
        }
        EXPECT_EQ(ReadFile(video), "an older video");
        EXPECT_EQ(Entries(parts), before);
        EXPECT_EQ(ReadFile(parts / SegmentRecordName(0)), record);
        EXPECT_EQ(Entries(plan), std::vector<std::string>{"notes.txt"});
    }
}

TEST_F(SegmentedExport, APlanHoldsACommandPerSegmentAndTheClusterScripts)
{
    // Writes a plan and then runs its commands through a shell, so the test covers the plan's text
    // itself, with the quoting of paths and options, and not only that the files exist.
    const fs::path dir = FreshDir("segments_plan");
    const std::string video = (dir / "demo.mkv").string();
    const fs::path plan = dir / "plan";
    const std::vector<std::string> options = Plus(kRange, {"--export-codec", "ffv1", "--segments", "3"});
    ProcessResult run = Kaplo(video, Plus(options, {"--export-plan", plan.string()}));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"README.md", "segments.txt", "join.txt", "slurm-segments.sbatch", "slurm-join.sbatch",
                             "submit-slurm.sh", "kubernetes-segments.yaml", "kubernetes-join.yaml"})
        EXPECT_TRUE(fs::exists(plan / name)) << name;
    // The array range of Slurm includes both ends, so three segments are 0-2, while Kubernetes is
    // given their count, 3. With afterok the join job starts only once the segment jobs have ended
    // with success.
    EXPECT_NE(ReadFile(plan / "slurm-segments.sbatch").find("#SBATCH --array=0-2"), std::string::npos);
    EXPECT_NE(ReadFile(plan / "submit-slurm.sh").find("--dependency=afterok:"), std::string::npos);
    EXPECT_NE(ReadFile(plan / "kubernetes-segments.yaml").find("completionMode: Indexed"), std::string::npos);
    EXPECT_NE(ReadFile(plan / "kubernetes-segments.yaml").find("completions: 3"), std::string::npos);

    // Each line of segments.txt run by a shell, then the join line, make the video.
    const std::vector<std::string> commands = OutputLines(ReadFile(plan / "segments.txt"));
    // Fatal because the loop below takes the first three lines by index.
    ASSERT_GE(commands.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        ProcessResult segment = RunProcess({"/bin/sh", "-c", commands[i]}, kLimitMs);
        ASSERT_EQ(segment.status, 0) << commands[i] << "\n" << segment.err;
    }
    ProcessResult join = RunProcess({"/bin/sh", "-c", OutputLines(ReadFile(plan / "join.txt"))[0]}, kLimitMs);
    ASSERT_EQ(join.status, 0) << join.err;
    const std::string whole = (dir / "whole.mkv").string();
    ASSERT_EQ(Kaplo(whole, Plus(kRange, {"--export-codec", "ffv1"})).status, 0);
    EXPECT_EQ(FrameLines(video), FrameLines(whole));

    // Written again for the same export it is the same plan; another export is refused.
    EXPECT_EQ(Kaplo(video, Plus(options, {"--export-plan", plan.string()})).status, 0);
    ProcessResult other = Kaplo(video, Plus(Plus(kRange, {"--export-codec", "ffv1", "--segments", "2"}),
                                            {"--export-plan", plan.string()}));
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("the plan of another export"), std::string::npos) << other.err;
}

// Breaks exports in two ways, in one piece and in segments, and expects the same end each time:
// status 1, a single line with the cause, no video and no temporary file. No range is given, so
// these exports cover more than the 60 steps of the other tests.
TEST_F(SegmentedExport, AKilledFfmpegOrAFullDiskEndsTheExportWithOneLineAndNoFile)
{
    struct Case {
        const char* name;
        bool segmented;
        bool fileLimit;  // a small file-size limit instead of a killed ffmpeg
        const char* says;
    };
    const Case cases[] = {
        {"ffmpeg killed", false, false, "ffmpeg was stopped by signal 9"},
        {"ffmpeg of a segment killed", true, false, "ffmpeg was stopped by signal 9"},
        {"file size limit", false, true, "File size limit exceeded"},
        {"file size limit, segmented", true, true, "File size limit exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshDir("segments_fault");
        const std::string video = (dir / "demo.mkv").string();
        std::vector<std::string> options = {"--export-codec", "ffv1"};
        if (c.segmented)
            options = Plus(options, {"--segments", "2", "--jobs", "2"});
        std::vector<std::string> argv = KaploArgs(video, options);
        std::vector<std::string> env;
        // prlimit starts kaplo with a limit of 20000 bytes for a single file, and the processes
        // below it inherit that limit. Writing past it raises SIGXFSZ, whose text is the message
        // expected above. Nothing has to be timed here, so the slow ffmpeg is needed only for the
        // other cases.
        if (c.fileLimit)
            argv.insert(argv.begin(), {"prlimit", "--fsize=20000"});
        else
            env.push_back(SlowFfmpegPath());
        ChildProcess kaplo;
        ASSERT_TRUE(kaplo.Start(argv, env));
        if (!c.fileLimit) {
            const pid_t ffmpeg = WaitForFfmpegBelow(kaplo.Pid(), kaplo);
            ASSERT_GT(ffmpeg, 0) << "no ffmpeg came: " << kaplo.Err();
            // SIGKILL cannot be caught, so ffmpeg has no chance to tidy up; removing the
            // unfinished file is left to kaplo.
            kill(ffmpeg, SIGKILL);
        }
        const std::optional<int> status = kaplo.WaitExit(kLimitMs);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1);
        const std::vector<std::string> lines = MessageLines(kaplo.Err());
        // One line also when two segments are running: the failure of one must not bring a second
        // message from the other.
        ASSERT_EQ(lines.size(), 1u) << kaplo.Err();
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_FALSE(fs::exists(video));
        EXPECT_FALSE(HasHiddenFile(dir));
        if (c.segmented) {
            EXPECT_FALSE(HasHiddenFile(dir / "demo.mkv.parts"));
        }
    }
}

TEST_F(SegmentedExport, AFullDiskIsOneLineNamingItAndLeavesNothingBehind)
{
    // A tmpfs of 20 KB in a mount namespace of the test's own (a user namespace, so no root is
    // needed where the system allows them); what is left in it is listed before it goes away.
    // Some containers make ffmpeg report the full disk and still end with status 0.
    const char* script = "mount -t tmpfs -o size=20k tmpfs \"$0\" || exit 97; \"$@\"; status=$?; "
                         "echo left: $(ls -A \"$0\"); [ ! -d \"$0/demo.mkv.parts\" ] || echo parts: $(ls -A \"$0/demo.mkv.parts\"); "
                         "exit $status";
    // In the script $0 is the folder, the first argument after the script text, and "$@" is the
    // whole kaplo command. The status is saved before the listing, since each echo would replace
    // it. The unquoted $(ls -A ...) puts all names on one line, so each folder gives exactly one
    // line of output.
    for (bool segmented : {false, true}) {
        SCOPED_TRACE(segmented ? "segmented" : "in one piece");
        const fs::path dir = FreshDir("segments_full_disk");
        std::vector<std::string> options = {"--export-codec", "ffv1"};
        if (segmented)
            options = Plus(options, {"--segments", "2", "--jobs", "2"});
        // The new mount namespace hides the tmpfs from the rest of the system and takes it away
        // when the shell ends, so nothing has to be unmounted. For the same reason the folder's
        // content has to be listed from inside.
        std::vector<std::string> argv = {"unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script,
                                         dir.string()};
        argv = Plus(argv, KaploArgs((dir / "demo.mkv").string(), options));
        ProcessResult run = RunProcess(argv, kLimitMs);
        // 97 is the script's own sign that the mount failed. Status 1 with no output means that
        // unshare itself was refused, because once kaplo has run the script prints a "left:" line.
        // A real failure of the export therefore never ends up here.
        if (run.status == 97 || (run.status == 1 && run.out.empty())) {
            std::printf("no tmpfs of our own here (%s); the full disk is shown by the file-size limit alone\n",
                        run.err.c_str());
            return;
        }
        EXPECT_EQ(run.status, 1) << run.err;
        const std::vector<std::string> lines = MessageLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find("No space left on device"), std::string::npos) << lines[0];
        const std::vector<std::string> left = OutputLines(run.out);
        ASSERT_FALSE(left.empty());
        // In one piece nothing may stay. In segments the job folder may, and the second line then
        // lists what is in it.
        EXPECT_EQ(left[0], segmented ? "left: demo.mkv.parts" : "left:") << run.out;
        // The names follow the label with a space between them, so " ." finds a hidden name
        // anywhere in either line.
        for (const std::string& line : left)
            EXPECT_EQ(line.find(" ."), std::string::npos) << "a temporary file is left: " << line;
    }
}

// Sends a signal to an export that is surely under way and checks its status, its single line and
// what it leaves. In segments the finished ones have to survive and be used by a second run.
TEST_F(SegmentedExport, SignalsEndAnExportWithTheirStatusAndNoTemporaryFile)
{
    struct Case {
        int signal;
        bool segmented;
    };
    const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}, {SIGINT, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.segmented ? ", segmented" : ""));
        const fs::path dir = FreshDir("segments_signal");
        const std::string video = (dir / "demo.mkv").string();
        const fs::path parts = dir / "demo.mkv.parts";
        std::vector<std::string> options = {"--export-codec", "ffv1"};
        if (c.segmented)
            options = Plus(options, {"--segments", "4", "--jobs", "2"});
        ChildProcess kaplo;
        ASSERT_TRUE(kaplo.Start(KaploArgs(video, options), {SlowFfmpegPath()}));
        // 6000 rounds of 50 ms are 300 seconds, the same as kLimitMs. With two jobs either of the
        // first two segments may finish first, so the record of one of them is enough.
        if (c.segmented) {
            // Once a segment is finished, so that there is something to keep.
            for (int i = 0; i < 6000 && kaplo.Running() && !fs::exists(parts / SegmentRecordName(0)) &&
                            !fs::exists(parts / SegmentRecordName(1));
                 ++i)
                usleep(50000);
        }
        // An ffmpeg must be running when the signal is sent; otherwise the export might not have
        // begun, or might be over, and the test would show nothing.
        ASSERT_GT(WaitForFfmpegBelow(kaplo.Pid(), kaplo), 0) << kaplo.Err();
        // The signal goes to kaplo alone, not to its process group as Ctrl-C in a terminal would
        // send it, so the processes below get nothing from the test directly.
        kill(kaplo.Pid(), c.signal);
        const std::optional<int> status = kaplo.WaitExit(kLimitMs);
        ASSERT_TRUE(status.has_value());
        // The shell's convention for a program ended by a signal: SIGHUP gives 129, SIGINT 130 and
        // SIGTERM 143.
        EXPECT_EQ(*status, 128 + c.signal);
        const std::vector<std::string> lines = MessageLines(kaplo.Err());
        ASSERT_EQ(lines.size(), 1u) << kaplo.Err();
        EXPECT_NE(lines[0].find("interrupted"), std::string::npos) << lines[0];
        EXPECT_FALSE(fs::exists(video));
        EXPECT_FALSE(HasHiddenFile(dir));
        if (!c.segmented) {
            EXPECT_EQ(Entries(dir), std::vector<std::string>{});
            continue;
        }
        EXPECT_FALSE(HasHiddenFile(parts));
        // The finished segments stay, and the next run takes them as they are.
        ProcessResult rerun = Kaplo(video, options);
        // Run with the normal ffmpeg, since nothing has to be caught in the middle any more. The
        // message checked next shows that at least one segment was kept.
        ASSERT_EQ(rerun.status, 0) << rerun.err;
        EXPECT_NE(rerun.err.find("segments are already done"), std::string::npos) << rerun.err;
    }
}

namespace {
// The frames of a video's first video stream, as ffprobe counts its packets.
int64_t VideoFrames(const std::string& file)
{
    // Counting packets needs no decoding, and in the FFV1 files checked here a packet is a frame.
    // A file that is missing or unreadable gives -1, which can never equal an expected count.
    ProcessResult run = RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                                    "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file},
                                   kLimitMs);
    return run.status == 0 ? std::atoll(run.out.c_str()) : -1;
}

// Waits until path exists or the child ended; true when it exists.
bool AppearsWhileRunning(const fs::path& path, ChildProcess& child)
{
    // Looks every 20 ms, at most 15000 times. The path is checked before the process, so a child
    // that made it and ended at once still counts as a success when the path is there.
    for (int waited = 0; waited < kLimitMs; waited += 20) {
        std::error_code ignored;
        if (fs::exists(path, ignored))
            return true;
        if (!child.Running())
            return false;
        usleep(20000);
    }
    return false;
}
} // namespace

// Two exports to one file, the second started at once, once the first holds the video, and once
// the first has a segment done: each makes the whole video or fails with a line naming it, never
// status 0 with a video short of frames; the file left is whole.
TEST_F(SegmentedExport, TwoExportsToOneFileEachMakeTheWholeVideoOrFailWithALine)
{
    const int64_t frames = ExportFrames(kSteps, 25);
    enum class Second { AtOnce, OnceTheJobFolderIsMade, OnceASegmentIsDone };
    // The three moments put the second export before, just after and well after the first has
    // taken the job folder, because a clash could go differently in each.
    for (const Second when : {Second::AtOnce, Second::OnceTheJobFolderIsMade, Second::OnceASegmentIsDone}) {
        SCOPED_TRACE(int(when));
        const fs::path dir = FreshDir("segments_race");
        const std::string output = (dir / "race.mkv").string();
        const std::vector<std::string> args =
            KaploArgs(output, Plus(kRange, {"--export-codec", "ffv1", "--segments", "4", "--jobs", "2"}));
        ChildProcess first;
        ChildProcess second;
        // Only the first export gets the slow ffmpeg. The second, started with the normal one,
        // then has time to meet it while it is still at work, and could even overtake it.
        ASSERT_TRUE(first.Start(args, {SlowFfmpegPath()}));
        // The result is not used: if the first export ends early, the second simply starts after
        // it, and the checks below hold for that order too.
        if (when == Second::OnceTheJobFolderIsMade)
            AppearsWhileRunning(output + ".parts", first);
        if (when == Second::OnceASegmentIsDone)
            AppearsWhileRunning(fs::path(output + ".parts") / SegmentRecordName(0), first);
        ASSERT_TRUE(second.Start(args));
        const std::optional<int> statuses[] = {first.WaitExit(kLimitMs), second.WaitExit(kLimitMs)};
        const std::string errs[] = {first.Err(), second.Err()};
        bool made = false;
        // Status 0 is a promise that the file holds all frames; any other status must come with a
        // message that names the output. Which of the two wins is left open, but at least one has
        // to.
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(statuses[k].has_value()) << "export " << k << " did not end";
            if (*statuses[k] == 0) {
                EXPECT_EQ(VideoFrames(output), frames) << "export " << k << " ended with status 0:\n" << errs[k];
                made = true;
            } else {
                EXPECT_NE(errs[k].find(output), std::string::npos) << "export " << k << ":\n" << errs[k];
            }
        }
        EXPECT_TRUE(made) << errs[0] << errs[1];
        EXPECT_EQ(VideoFrames(output), frames);
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"race.mkv"}) << "the job folder is gone";
    }
}

// What the user put in the job folder is not the export's: the join removes its own files only,
// and the folder stays with a line.
TEST_F(SegmentedExport, AForeignFileInTheJobFolderSurvivesTheJoin)
{
    const fs::path dir = FreshDir("segments_foreign_file");
    const std::string output = (dir / "kept.mkv").string();
    const fs::path parts = output + ".parts";
    // The folder exists before the export starts, so the export has to work in a folder it did not
    // make itself and that already holds a file.
    fs::create_directories(parts);
    std::ofstream(parts / "notes.txt") << "mine\n";
    ProcessResult run = Kaplo(output, Plus(kRange, {"--export-codec", "ffv1", "--segments", "3", "--jobs", "2"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(VideoFrames(output), ExportFrames(kSteps, 25));
    // The segments and their records are gone while the note stays, so the clean-up goes by the
    // export's own names and does not delete the folder with everything in it.
    EXPECT_EQ(Entries(parts), std::vector<std::string>{"notes.txt"});
    std::ifstream notes(parts / "notes.txt");
    std::string text((std::istreambuf_iterator<char>(notes)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "mine\n");
    EXPECT_EQ(MessageLines(run.err),
              std::vector<std::string>{"kaplo: the job folder " + parts.string() +
                                       " stays: it holds files the export did not make (notes.txt)"})
        << run.err;
}

// An ffmpeg whose join ends with status 0 and a video short of its last frames (as when a segment
// cannot be opened): the join says so, nothing takes the video's name and the segments stay for a
// new join. With ffprobe beside ffmpeg it counts the frames; without, ffmpeg does.
TEST_F(SegmentedExport, AJoinThatComesOutShortIsAnErrorAndTakesNoName)
{
    for (const bool withProbe : {true, false}) {
        SCOPED_TRACE(withProbe ? "ffprobe" : "ffmpeg alone");
        // Each case has its own folder for programs, so that the ffprobe link of the first cannot
        // be seen in the second.
        const fs::path bin = FreshDir(withProbe ? "short_join_bin_probe" : "short_join_bin");
        // Bash is needed for the arrays. A call with the word concat is the join: the script takes
        // off the last argument, the output file, and puts -frames:v 20 before it, because an
        // output option has to stand ahead of its file. ffmpeg then ends with status 0 after 20
        // frames. Other calls, such as those that encode the segments, pass unchanged.
        std::ofstream(bin / "ffmpeg") << "#!/bin/bash\n"
                                         "args=(\"$@\")\n"
                                         "case \" $* \" in *\" concat \"*)\n"
                                         "  out=\"${args[-1]}\"; unset 'args[-1]'\n"
                                         "  exec /usr/bin/ffmpeg \"${args[@]}\" -frames:v 20 \"$out\";;\n"
                                         "esac\n"
                                         "exec /usr/bin/ffmpeg \"$@\"\n";
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        if (withProbe)
            fs::create_symlink("/usr/bin/ffprobe", bin / "ffprobe");
        const fs::path dir = FreshDir("segments_short_join");
        const std::string output = (dir / "short.mkv").string();
        ProcessResult run = Kaplo(output, Plus(kRange, {"--export-codec", "ffv1", "--segments", "3"}),
                                  {"PATH=" + bin.string() + ":/usr/bin:/bin"});
        EXPECT_EQ(run.status, 1) << run.err;
        const std::vector<std::string> lines = MessageLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("kaplo: cannot join the video " + output + ": it holds 20 of the 60 frames", 0), 0u)
            << lines[0];
        EXPECT_FALSE(fs::exists(output));
        EXPECT_FALSE(HasHiddenFile(dir)) << "no temporary video is left";
        EXPECT_EQ(Entries(output + ".parts").size(), 6u) << "three segments and their records stay";
    }
}
