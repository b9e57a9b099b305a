// The kaplo program run as a user runs it: headless frame output, option
// errors, and the interactive path (dialog, display, Escape) on a private X server.
#include "platform/KGL_Png.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {
std::string EmptyDataDir()
{
    std::string dir = TempPath("empty-data");
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> Kaplo(std::vector<std::string> args)
{
    args.insert(args.begin(), BinPath("kaplo"));
    return args;
}

void ExpectFrame(const std::string& path, int width, int height)
{
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadPngRGB(path.c_str(), rgb, w, h)) << path;
    EXPECT_EQ(w, width) << path;
    EXPECT_EQ(h, height) << path;
}
} // namespace

TEST(Kaplo, HeadlessRunWritesOneFrameOfTheAskedSizePerStep)
{
    std::string frames = TempPath("frames-a");
    ProcessResult r = RunProcess(Kaplo({"--headless", "--steps", "4", "--resolution", "64x48", "--frames", frames,
                                        "--data", EmptyDataDir()}),
                                 120000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    for (int step = 1; step <= 4; ++step)
        ExpectFrame(frames + "/frame_00000" + std::to_string(step) + ".png", 64, 48);
    EXPECT_FALSE(fs::exists(frames + "/frame_000005.png"));
    EXPECT_FALSE(fs::exists(frames + "/frame_000000.png"));
}

TEST(Kaplo, HeadlessFramesDirIsTakenFromTheStartDirectoryAndStartSkipsEarlySteps)
{
    // --frames is relative to where kaplo started, not to --data.
    std::string base = TempPath("start-dir");
    fs::create_directories(base);
    fs::path previous = fs::current_path();
    fs::current_path(base);
    ProcessResult r = RunProcess(Kaplo({"--headless", "--steps", "5", "--start", "0.1", "--resolution", "32x16",
                                        "--frames", "rel/out", "--data", EmptyDataDir()}),
                                 120000);
    fs::current_path(previous);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string out = base + "/rel/out";
    for (int step = 1; step <= 3; ++step)
        EXPECT_FALSE(fs::exists(out + "/frame_00000" + std::to_string(step) + ".png")) << step;
    ExpectFrame(out + "/frame_000004.png", 32, 16);
    ExpectFrame(out + "/frame_000005.png", 32, 16);
}

TEST(Kaplo, MalformedOptionsExitWithStatus2AndTheUsage)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"--depth", "8"}, {"--resolution", "8x8"},
                                         {"--steps", "-3"}, {"--frobnicate"}}) {
        ProcessResult r = RunProcess(Kaplo(args), 30000);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("usage: kaplo"), std::string::npos) << r.err;
    }
    ProcessResult help = RunProcess(Kaplo({"--help"}), 30000);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
}

TEST(Kaplo, InteractiveRunWithoutADisplayExitsWith1AndOneLine)
{
    ProcessResult r = RunProcess(Kaplo({"--go", "--data", EmptyDataDir()}), 30000,
                                 {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kaplo: no display available"), std::string::npos) << r.err;
}

TEST(Kaplo, MissingDataDirectoryExitsWith1)
{
    ProcessResult r = RunProcess(Kaplo({"--headless", "--steps", "1", "--data", TempPath("no-such-dir")}), 30000);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("data directory"), std::string::npos) << r.err;
}

// ---- the interactive path on a private X server ----

namespace {
std::vector<std::string> Windows(const std::vector<std::string>& search)
{
    std::vector<std::string> args{"xdotool", "search", "--onlyvisible"};
    args.insert(args.end(), search.begin(), search.end());
    ProcessResult r = RunProcess(args, 5000);
    std::vector<std::string> ids;
    std::istringstream lines(r.out);
    for (std::string id; std::getline(lines, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

void PressIn(const std::string& window, const std::string& key)
{
    RunProcess({"xdotool", "windowfocus", "--sync", window}, 3000);
    RunProcess({"xdotool", "key", "--clearmodifiers", key}, 3000);
}

void Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

constexpr const char* kDisplayTitle = "KAPLO_GL 3D Engine";

struct InteractiveRun {
    ChildProcess kaplo;
    bool sawDialog = false;
    bool sawDisplay = false;

    void Start()
    {
        ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
        ASSERT_TRUE(kaplo.Start(Kaplo({"--data", EmptyDataDir(), "--no-sound"})));
    }
    std::string Pid() const { return std::to_string(kaplo.Pid()); }

    // Waits until the dialog (kaplo's only window, no display yet) is up.
    void WaitForDialog()
    {
        for (int i = 0; i < 300 && kaplo.Running() && !sawDialog; ++i) {
            sawDialog = !Windows({"--pid", Pid()}).empty() && Windows({"--name", kDisplayTitle}).empty();
            if (!sawDialog)
                Pause(100);
        }
    }
    // Presses a key in the dialog until it is gone (the display opened or the program ended).
    void AnswerDialog(const std::string& key)
    {
        for (int i = 0; i < 60 && kaplo.Running(); ++i) {
            std::vector<std::string> display = Windows({"--name", kDisplayTitle});
            if (!display.empty()) {
                sawDisplay = true;
                return;
            }
            std::vector<std::string> mine = Windows({"--pid", Pid()});
            if (!mine.empty())
                PressIn(mine.front(), key);
            Pause(500);
        }
    }
    // Answers the loaders' message boxes with Enter and the display with Escape until kaplo ends.
    void EscapeFromDisplay()
    {
        for (int i = 0; i < 120 && kaplo.Running(); ++i) {
            std::vector<std::string> boxes = Windows({"--name", "ERROR"});
            std::vector<std::string> display = Windows({"--name", kDisplayTitle});
            if (!display.empty())
                sawDisplay = true;
            if (!boxes.empty())
                PressIn(boxes.front(), "Return");
            else if (!display.empty())
                PressIn(display.front(), "Escape");
            Pause(300);
        }
    }
};
} // namespace

TEST(KaploInteractive, DialogThenEnterOpensTheDisplayAndEscapeEndsWithStatus0)
{
    InteractiveRun run;
    run.Start();
    run.WaitForDialog();
    ASSERT_TRUE(run.sawDialog) << run.kaplo.Err();
    run.AnswerDialog("Return");
    run.EscapeFromDisplay();
    std::optional<int> status = run.kaplo.WaitExit(20000);
    EXPECT_TRUE(run.sawDisplay) << run.kaplo.Err();
    ASSERT_TRUE(status.has_value()) << "kaplo did not end: " << run.kaplo.Err();
    EXPECT_EQ(*status, 0) << run.kaplo.Err();
}

TEST(KaploInteractive, EscapeInTheDialogEndsWithStatus0AndNoDisplay)
{
    InteractiveRun run;
    run.Start();
    run.WaitForDialog();
    ASSERT_TRUE(run.sawDialog) << run.kaplo.Err();
    run.AnswerDialog("Escape");
    std::optional<int> status = run.kaplo.WaitExit(20000);
    EXPECT_FALSE(run.sawDisplay);
    ASSERT_TRUE(status.has_value()) << "kaplo did not end: " << run.kaplo.Err();
    EXPECT_EQ(*status, 0) << run.kaplo.Err();
}

// --steps ends an interactive run by itself too, after exactly that many steps.
TEST(KaploInteractive, StepsEndsAnInteractiveRun)
{
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    const std::string production = BinPath("../production");
    ASSERT_TRUE(fs::exists(production + "/escena/actions.bin")) << production;
    // The four marks at 0 fire on the first steps; none fires after step 60.
    ProcessResult r = RunProcess(Kaplo({"--go", "--window", "--no-sound", "--resolution", "64x48", "--steps", "60",
                                        "--trace", "--data", production}),
                                 300000);
    ASSERT_FALSE(r.timedOut) << "kaplo did not stop after its steps: " << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    int fired = 0;
    for (std::string line; std::getline(lines, line); ++fired) {
        unsigned step = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "step %u ", &step), 1) << line;
        EXPECT_LE(step, 60u) << line;
    }
    EXPECT_GE(fired, 4) << "the marks at 0 fire on the first steps: " << r.out;
}
