// Things that are not files where a production file, a timeline or the music should be: a
// device that never ends (/dev/zero, /dev/urandom), a FIFO nobody writes to, a directory, and a
// link to each. None is read: each is one line naming the path and what it is, and the run ends
// as documented (a --timeline is refused with status 1; a scene or the music is passed over and
// the run goes on, status 0). A termination signal while kaplo loads ends it with the shell's status.
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int kRunLimitMs = 120000;  // a busy machine; the runs themselves take a second

fs::path Production()
{
    return BuildPath("production");
}

// A copy of the production (hard links) for one case.
fs::path ProductionCopy(const std::string& name)
{
    const fs::path copy = TempPath("notfile_" + name);
    fs::remove_all(copy);
    fs::copy(Production(), copy, fs::copy_options::recursive | fs::copy_options::create_hard_links);
    return copy;
}

struct NotAFile {
    const char* name;
    const char* kind;  // as the line says it
    bool link;         // a symbolic link to it, not the thing itself
};

const NotAFile kNotFiles[] = {
    {"dev_zero", "a character device", false},   {"dev_urandom", "a character device", false},
    {"fifo", "a FIFO", false},                   {"directory", "a directory", false},
    {"link_dev_zero", "a character device", true}, {"link_dev_urandom", "a character device", true},
    {"link_fifo", "a FIFO", true},               {"link_directory", "a directory", true},
};

// Puts the thing at path (nothing must be there). A device itself is a node made with mknod
// where that is allowed (as root), else a link to the device.
void Make(const NotAFile& thing, const fs::path& path)
{
    const std::string what = thing.link ? std::string(thing.name).substr(5) : std::string(thing.name);
    const fs::path target = thing.link ? fs::path(path.string() + ".target") : path;
    if (what == "dev_zero" || what == "dev_urandom") {
        const char* device = what == "dev_zero" ? "/dev/zero" : "/dev/urandom";
        struct stat info {};
        ASSERT_EQ(stat(device, &info), 0);
        if (thing.link || mknod(path.c_str(), S_IFCHR | 0600, info.st_rdev) != 0)
            fs::create_symlink(device, path);
        return;
    }
    if (what == "fifo")
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
    else
        fs::create_directory(target);
    if (thing.link)
        fs::create_symlink(target, path);
}

ProcessResult Headless(const fs::path& data, std::vector<std::string> extra)
{
    std::vector<std::string> args = {BinPath("kaplo"), "--data", data.string(), "--headless", "--resolution",
                                     "160x120", "--steps", "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProcess(args, kRunLimitMs);
}

class NotFiles : public ::testing::TestWithParam<NotAFile> {};
} // namespace

TEST_P(NotFiles, AsTheTimelineItIsRefusedWithOneLine)
{
    const NotAFile& thing = GetParam();
    const fs::path data = ProductionCopy(std::string("timeline_") + thing.name);
    const fs::path timeline = data / "timeline.txt";
    std::string given = timeline.string();
    if (std::string(thing.name) == "dev_zero" || std::string(thing.name) == "dev_urandom")
        given = std::string(thing.name) == "dev_zero" ? "/dev/zero" : "/dev/urandom";  // the device by its own name
    else
        Make(thing, timeline);
    ProcessResult run = Headless(data, {"--timeline", given});
    ASSERT_FALSE(run.timedOut) << "kaplo did not end";
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(NonEmptyLines(run.err), std::vector<std::string>{"kaplo: " + given + " is " + thing.kind + ", not a regular file"});
}

TEST_P(NotFiles, AsTheMusicItIsOneLineAndTheRunGoesOn)
{
    const NotAFile& thing = GetParam();
    const fs::path data = ProductionCopy(std::string("music_") + thing.name);
    fs::remove(data / "escena" / "TRK-KAPLO.mp3");
    Make(thing, data / "escena" / "TRK-KAPLO.mp3");
    const std::string line = std::string("escena/TRK-KAPLO.mp3: the music cannot be read (it is ") + thing.kind +
                             ", not a regular file); the timeline runs without an end";
    ProcessResult run = Headless(data, {});
    ASSERT_FALSE(run.timedOut) << "kaplo did not end";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(NonEmptyLines(run.err), std::vector<std::string>{line});
    // Writing frames needs the run's length when the music cannot tell it.
    ProcessResult frames = RunProcess({BinPath("kaplo"), "--data", data.string(), "--headless", "--resolution",
                                       "160x120", "--frames", (data / "frames").string()},
                                      kRunLimitMs);
    ASSERT_FALSE(frames.timedOut) << "kaplo did not end";
    EXPECT_EQ(frames.status, 2) << frames.err;
    EXPECT_EQ(NonEmptyLines(frames.err).at(0), std::string("kaplo: --frames needs --steps or --duration: escena/TRK-KAPLO.mp3 is ") +
                                           thing.kind + ", not a regular file, so the music cannot end the run");
}

TEST_P(NotFiles, AsASceneItIsItsLoadersLineAndTheRunGoesOn)
{
    const NotAFile& thing = GetParam();
    const fs::path data = ProductionCopy(std::string("scene_") + thing.name);
    fs::remove(data / "escena" / "day.k3d");
    Make(thing, data / "escena" / "day.k3d");
    ProcessResult run = Headless(data, {});
    ASSERT_FALSE(run.timedOut) << "kaplo did not end";
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = NonEmptyLines(run.err);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line, std::string("K3D Loading ERROR: escena/day.k3d is ") + thing.kind + ", not a regular file");
}

INSTANTIATE_TEST_SUITE_P(EachThing, NotFiles, ::testing::ValuesIn(kNotFiles),
                         [](const ::testing::TestParamInfo<NotAFile>& info) { return std::string(info.param.name); });

// A FIFO in a scene's place used to hold the load in open() for ever, deaf to every signal, in a
// plain run and in the studio. Now the load passes it by; a termination signal sent once the line
// is out (the load still going on or just over) ends kaplo with 128 + the signal and the line
// saying so.
TEST(NotFiles, ATerminationSignalDuringTheLoadEndsKaploWithTheShellsStatus)
{
    struct Mode {
        const char* name;
        std::vector<std::string> options;
    };
    const Mode modes[] = {{"headless", {"--headless"}}, {"studio", {"--headless", "--studio"}}};
    for (const Mode& mode : modes) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(mode.name) + " " + std::to_string(signal));
            const fs::path data = ProductionCopy(std::string("signal_") + mode.name + std::to_string(signal));
            fs::remove(data / "escena" / "day.k3d");
            ASSERT_EQ(mkfifo((data / "escena" / "day.k3d").c_str(), 0600), 0);
            std::vector<std::string> args = {BinPath("kaplo"), "--data", data.string(), "--resolution", "160x120"};
            args.insert(args.end(), mode.options.begin(), mode.options.end());
            if (std::string(mode.name) == "studio")
                args.insert(args.end(), {"--control", (data / "control").string()});
            ChildProcess kaplo;
            ASSERT_TRUE(kaplo.Start(args));
            for (int waited = 0; waited < kRunLimitMs && kaplo.Running() &&
                                 kaplo.Err().find("escena/day.k3d is a FIFO") == std::string::npos;
                 waited += 10)
                usleep(10000);
            ASSERT_NE(kaplo.Err().find("K3D Loading ERROR: escena/day.k3d is a FIFO, not a regular file"),
                      std::string::npos)
                << kaplo.Err();
            kill(kaplo.Pid(), signal);
            const std::optional<int> status = kaplo.WaitExit(kRunLimitMs);
            ASSERT_TRUE(status.has_value()) << "kaplo did not end";
            EXPECT_EQ(*status, 128 + signal) << kaplo.Err();
            EXPECT_NE(kaplo.Err().find("kaplo: stopped by SIG"), std::string::npos) << kaplo.Err();
        }
    }
}
