// kaplo under faults from outside, with the real thing each time: a private sound server
// killed mid-run and started again (PulseAudio's or the machine's, PipeWire's PulseAudio server,
// PipeWire itself under SDL's pipewire driver), termination signals in every kind of run, and a
// private X server killed under the player, the studio and the setup dialog.
#include "platform/KGL_Png.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int kLimitMs = 120000;  // generous: the machine may be busy
constexpr double kBytesPerStep = 7056.0;  // 40 ms of the production's music
constexpr unsigned kBytesPerSecond = 176400;
constexpr const char* kDisplayTitle = "KAPLO_GL 3D Engine";

std::vector<std::string> Kaplo(std::vector<std::string> args)
{
    args.insert(args.begin(), BinPath("kaplo"));
    args.insert(args.end(), {"--data", BuildPath("production")});
    return args;
}

// Waits until `done` holds, while the child runs, within the limit.
bool WaitFor(ChildProcess& child, const std::function<bool()>& done, int limitMs = kLimitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        if (!child.Running())
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

struct Mark {
    unsigned step = 0;
    unsigned position = 0;
};

// The "step S pos P event E" lines of a --trace run.
std::vector<Mark> Marks(const std::string& out)
{
    std::vector<Mark> marks;
    for (const std::string& line : OutputLines(out)) {
        Mark mark;
        int event = 0;
        if (std::sscanf(line.c_str(), "step %u pos %u event %d", &mark.step, &mark.position, &event) == 3)
            marks.push_back(mark);
    }
    return marks;
}

unsigned LastPosition(const std::string& out)
{
    const std::vector<Mark> marks = Marks(out);
    return marks.empty() ? 0 : marks.back().position;
}

bool Says(const ChildProcess& child, const std::string& text)
{
    return child.Err().find(text) != std::string::npos;
}

// A top-level window of that name is shown on the display.
bool WindowOn(const std::string& display, const std::string& name)
{
    ProcessResult tree = RunProcess({"xwininfo", "-root", "-children"}, 30000, {"DISPLAY=" + display});
    return tree.out.find("\"" + name + "\":") != std::string::npos;
}
} // namespace

// A route, and how kaplo's line on its loss begins.
struct SoundFaultCase {
    SoundRoute route;
    const char* lossLine;
};

void PrintTo(const SoundFaultCase& c, std::ostream* out)
{
    *out << c.route.name;
}

class SoundFaults : public ::testing::TestWithParam<SoundFaultCase> {};

TEST_P(SoundFaults, TheShowGoesOnThroughTheSoundServersDeathAndTheMusicComesBackWithIt)
{
    const SoundFaultCase& c = GetParam();
    if (!SoundRouteUnavailable(c.route).empty())
        GTEST_SKIP() << SoundRouteUnavailable(c.route);
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    PrivateSoundServer server(c.route.server);
    ASSERT_TRUE(server.Start()) << "the private sound server did not start";
    ChildProcess kaplo;
    ASSERT_TRUE(kaplo.Start(Kaplo({"--go", "--window", "--trace", "--resolution", "64x48"}), KaploSoundEnvironment(server, c.route)));
    // The mark at 4 s fired while the music played on the server.
    ASSERT_TRUE(WaitFor(kaplo, [&] { return LastPosition(kaplo.Out()) >= 4 * kBytesPerSecond; })) << kaplo.Err();
    ASSERT_FALSE(Says(kaplo, "went away")) << kaplo.Err();
    CutSoundRoute(server, c.route);
    ASSERT_TRUE(WaitFor(kaplo, [&] { return Says(kaplo, "went away"); })) << kaplo.Err();
    // The marks go on firing: the one at 8 s.
    ASSERT_TRUE(WaitFor(kaplo, [&] { return LastPosition(kaplo.Out()) >= 8 * kBytesPerSecond; }))
        << "no mark fired after the sound server died: " << kaplo.Out() << kaplo.Err();
    ASSERT_TRUE(server.Start()) << "the private sound server did not start again";
    ASSERT_TRUE(WaitFor(kaplo, [&] { return Says(kaplo, "answers"); })) << kaplo.Err();
    const size_t marksAtReturn = Marks(kaplo.Out()).size();
    ASSERT_TRUE(WaitFor(kaplo, [&] { return Marks(kaplo.Out()).size() > marksAtReturn; }))
        << "no mark fired after the sound server came back: " << kaplo.Out();
    kill(kaplo.Pid(), SIGTERM);
    const std::optional<int> status = kaplo.WaitExit(kLimitMs);
    ASSERT_TRUE(status.has_value()) << "kaplo did not end on SIGTERM";
    EXPECT_EQ(*status, 128 + SIGTERM);

    // Positions never go back, and the steps never ran on while the position stood still:
    // steps minus the music's 40 ms steps never grows (a busy machine may skip a step, which
    // makes it smaller) by more than one between marks.
    const std::vector<Mark> marks = Marks(kaplo.Out());
    for (size_t i = 1; i < marks.size(); ++i) {
        EXPECT_GE(marks[i].position, marks[i - 1].position) << "step " << marks[i].step;
        if (marks[i - 1].position < kBytesPerSecond)
            continue;  // the first step waits for the first sound
        const double lead = (marks[i].step - marks[i].position / kBytesPerStep) -
                            (marks[i - 1].step - marks[i - 1].position / kBytesPerStep);
        EXPECT_LE(lead, 1.5) << "the steps ran " << lead << " steps ahead of the music before step " << marks[i].step;
    }
    const std::vector<std::string> lines = OutputLines(kaplo.Err());
    ASSERT_EQ(lines.size(), 3u) << kaplo.Err();  // the death, the return, the signal: one line each
    EXPECT_EQ(lines[0].rfind(c.lossLine, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("the show goes on"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("answers; the music comes back at"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "kaplo: stopped by SIGTERM");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SoundFaults,
    ::testing::Values(SoundFaultCase{kSoundRoutes[0], "kaplo: the sound server"},
                      SoundFaultCase{kSoundRoutes[1], "kaplo: the sound server"},
                      SoundFaultCase{kSoundRoutes[2],
                                     "kaplo: the SDL pipewire went away (SDL's device stopped asking for sound while it played)"}),
    [](const ::testing::TestParamInfo<SoundFaultCase>& info) { return info.param.route.name; });

TEST(Faults, TerminationSignalsEndEveryKindOfRunCleanlyWithTheShellsStatus)
{
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    struct Case {
        int signal;
        const char* name;
        const char* kind;  // "player", "studio" or "headless"
    };
    const Case cases[] = {
        {SIGINT, "SIGINT", "player"},   {SIGTERM, "SIGTERM", "studio"}, {SIGHUP, "SIGHUP", "headless"},
        {SIGHUP, "SIGHUP", "player"},   {SIGINT, "SIGINT", "studio"},   {SIGTERM, "SIGTERM", "headless"},
    };
    for (const Case& c : cases) {
        const std::string kind = c.kind;
        SCOPED_TRACE(std::string(c.name) + " in a " + kind + " run");
        const std::string temporary = TempPath(std::string("tmp-") + c.name + "-" + kind);
        const std::string frames = TempPath(std::string("frames-") + c.name + "-" + kind);
        fs::remove_all(temporary);
        fs::remove_all(frames);
        fs::create_directories(temporary);
        std::vector<std::string> args{"--no-sound", "--trace", "--resolution", "64x48"};
        if (kind == "player")
            args.insert(args.end(), {"--go", "--window"});
        else if (kind == "studio")
            args.push_back("--studio");
        else
            args.insert(args.end(), {"--headless", "--frames", frames});
        ChildProcess kaplo;
        ASSERT_TRUE(kaplo.Start(Kaplo(args), {"TMPDIR=" + temporary}));
        // Playing: the marks at 0 have fired.
        ASSERT_TRUE(WaitFor(kaplo, [&] { return !Marks(kaplo.Out()).empty(); })) << kaplo.Err();
        kill(kaplo.Pid(), c.signal);
        const std::optional<int> status = kaplo.WaitExit(kLimitMs);
        ASSERT_TRUE(status.has_value()) << "kaplo did not end";
        EXPECT_EQ(*status, 128 + c.signal) << kaplo.Err();
        const std::string expected = std::string("kaplo: stopped by ") + c.name +
                                     (kind == "studio" ? "; the studio had no unsaved edits" : "");
        EXPECT_EQ(kaplo.Err(), expected + "\n");
        EXPECT_TRUE(fs::is_empty(temporary)) << "a temporary file was left";
        if (kind != "headless")
            continue;
        // Every frame written is whole, and nothing else was written.
        for (const auto& entry : fs::directory_iterator(frames)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.rfind("frame_", 0), 0u) << name;
            std::vector<uint8_t> rgb;
            int w = 0, h = 0;
            EXPECT_TRUE(ReadPngRGB(entry.path().c_str(), rgb, w, h)) << name;
        }
    }
}

TEST(Faults, TheDisplayGoingAwayEndsKaploWithOneLineAndStatus1)
{
    struct Case {
        const char* kind;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"player", {"--go", "--window", "--no-sound", "--trace"}},
        {"studio", {"--studio", "--no-sound", "--trace"}},
        {"setup dialog", {"--no-sound"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        PrivateXServer x;
        ASSERT_TRUE(x.Start()) << "Xvfb could not start";
        ChildProcess kaplo;
        ASSERT_TRUE(kaplo.Start(Kaplo(c.args), {"DISPLAY=" + x.Display(), "DBUS_SESSION_BUS_ADDRESS=disabled:"}));
        const bool dialog = c.args.size() == 1;
        ASSERT_TRUE(WaitFor(kaplo, [&] {
            return dialog ? WindowOn(x.Display(), "kaplo") : !Marks(kaplo.Out()).empty() && WindowOn(x.Display(), kDisplayTitle);
        })) << kaplo.Err();
        x.Kill();
        const std::optional<int> status = kaplo.WaitExit(kLimitMs);
        ASSERT_TRUE(status.has_value()) << "kaplo hung after its display went away";
        EXPECT_EQ(*status, 1);
        EXPECT_EQ(kaplo.Err(), "kaplo: the display " + x.Display() + " went away; ending\n");
    }
}

TEST(Faults, ASignalIsNotKeptWaitingBehindQueuedCommands)
{
    const std::string pipe = TempPath("flooded-control");
    fs::remove(pipe);
    ChildProcess kaplo;
    ASSERT_TRUE(kaplo.Start(Kaplo({"--headless", "--studio", "--resolution", "64x48", "--control", pipe})));
    ASSERT_TRUE(WaitFor(kaplo, [&] { return fs::exists(pipe); })) << kaplo.Err();
    FILE* control = std::fopen(pipe.c_str(), "w");
    ASSERT_NE(control, nullptr);
    std::fputs("status\n", control);
    std::fflush(control);
    ASSERT_TRUE(WaitFor(kaplo, [&] { return kaplo.Out().find("ok step") != std::string::npos; })) << kaplo.Err();
    // Thousands of seeks, each a rebuild of the production: minutes of work queued in the pipe.
    constexpr int kSeeks = 3000;
    for (int i = 0; i < kSeeks; ++i)
        std::fprintf(control, "seek %d.%03d\n", i % 40, i % 1000);
    std::fflush(control);
    // The studio is working through them.
    ASSERT_TRUE(WaitFor(kaplo, [&] { return OutputLines(kaplo.Out()).size() >= 3; })) << kaplo.Err();
    kill(kaplo.Pid(), SIGTERM);
    const std::optional<int> status = kaplo.WaitExit(kLimitMs);
    std::fclose(control);
    ASSERT_TRUE(status.has_value()) << "kaplo did not end";
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_EQ(kaplo.Err(), "kaplo: stopped by SIGTERM; the studio had no unsaved edits\n");
    EXPECT_LT(OutputLines(kaplo.Out()).size(), static_cast<size_t>(kSeeks / 2))
        << "the studio worked through the queued commands before it heard the signal";
}
