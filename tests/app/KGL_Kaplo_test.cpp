// The kaplo program run as a user runs it: headless frame output, finding the production,
// option errors, and the interactive path (dialog, display, boxes, every way out) on a
// private X server with the real generated production.
#include "platform/KGL_Png.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"
#include "tests/support/KGL_TestWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {
// Generous limits: the machine may be busy with other work.
constexpr int kRunLimitMs = 120000;
constexpr int kWindowLimitMs = 90000;

std::string Production()
{
    return BuildPath("production");
}

// A data folder with an empty escena/: every loader reports its file, the run goes on.
std::string BareDataDir()
{
    std::string dir = TempPath("bare-data");
    fs::create_directories(dir + "/escena");
    return dir;
}

std::string FreshDir(const std::string& name)
{
    std::string dir = TempPath(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> Kaplo(std::vector<std::string> args)
{
    args.insert(args.begin(), BinPath("kaplo"));
    return args;
}

// Runs a program with the given working directory.
ProcessResult RunIn(const std::string& dir, const std::vector<std::string>& argv, int timeoutMs,
                    const std::vector<std::string>& env = {})
{
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    ProcessResult r = RunProcess(argv, timeoutMs, env);
    fs::current_path(previous);
    return r;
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
                                        "--data", BareDataDir()}),
                                 kRunLimitMs);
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
    std::string base = FreshDir("start-dir");
    ProcessResult r = RunIn(base, Kaplo({"--headless", "--steps", "5", "--start", "0.1", "--resolution", "32x16",
                                         "--frames", "rel/out", "--data", BareDataDir()}),
                            kRunLimitMs);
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
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--depth", "8"}, {"--resolution", "8x8"}, {"--steps", "-3"}, {"--frobnicate"},
          {"--loop", "--export", TempPath("never.mp4")}}) {
        ProcessResult r = RunProcess(Kaplo(args), 30000);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("usage: kaplo"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(TempPath("never.mp4")));
    ProcessResult help = RunProcess(Kaplo({"--help"}), 30000);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
}

TEST(Kaplo, InteractiveRunWithoutADisplaySaysSoInPlainWordsAndNothingElse)
{
    ProcessResult r = RunProcess(Kaplo({"--go", "--data", Production()}), 30000,
                                 {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kaplo: no display found (DISPLAY is not set); use --headless to render without one\n");
}

TEST(Kaplo, ADataFolderWithoutAProductionExitsWith1NamingItAndData)
{
    for (const std::string& dir : {TempPath("no-such-dir"), FreshDir("no-escena")}) {
        ProcessResult r = RunProcess(Kaplo({"--headless", "--steps", "1", "--data", dir}), 30000);
        EXPECT_EQ(r.status, 1) << dir;
        ASSERT_EQ(OutputLines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("kaplo: no production found"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(dir), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--data"), std::string::npos) << r.err;
    }
}

TEST(Kaplo, TheBuildTreesProductionIsFoundFromAnyDirectory)
{
    std::string elsewhere = FreshDir("elsewhere");
    ProcessResult r = RunIn(elsewhere, Kaplo({"--headless", "--steps", "3", "--resolution", "32x24", "--frames", "out"}),
                            kRunLimitMs);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // the whole production was there: no loader spoke
    ExpectFrame(elsewhere + "/out/frame_000003.png", 32, 24);
}

namespace {
// A copy of the program with no production beside it, started from an empty directory.
struct LoneProgram {
    std::string program;
    std::string work;
    LoneProgram()
    {
        std::string root = FreshDir("lone");
        fs::create_directories(root + "/bin");
        program = root + "/bin/kaplo";
        fs::copy_file(BinPath("kaplo"), program);
        work = root + "/work";
        fs::create_directories(work);
    }
};
} // namespace

TEST(Kaplo, NoProductionAnywhereExitsWith1InOneLineNamingWhereItLooked)
{
    LoneProgram lone;
    ProcessResult r = RunIn(lone.work, {lone.program, "--headless"}, 30000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(OutputLines(r.err).size(), 1u) << r.err;
    const std::string root = fs::path(lone.work).parent_path().string();
    for (const std::string& place : {lone.work, root + "/production", root + "/share/kaplo", std::string("--data")})
        EXPECT_NE(r.err.find(place), std::string::npos) << place << " in " << r.err;
}

// ---- the interactive path on a private X server ----

namespace {
constexpr const char* kDisplayTitle = "KAPLO_GL 3D Engine";
constexpr const char* kHelpTitle = "kaplo - Linux edition 1.0";

// The ids of the mapped top-level windows whose name matches exactly (xdotool cannot read
// every name SDL writes, xwininfo can).
std::vector<std::string> WindowsNamed(const std::string& name)
{
    std::vector<std::string> ids;
    ProcessResult tree = RunProcess({"xwininfo", "-root", "-children"}, 30000);
    const std::string quoted = "\"" + name + "\"";
    for (const std::string& line : OutputLines(tree.out)) {
        const size_t at = line.find(quoted);
        if (at == std::string::npos || line.compare(at + quoted.size(), 1, ":") != 0)
            continue;
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        if (RunProcess({"xwininfo", "-id", id}, 30000).out.find("IsViewable") != std::string::npos)
            ids.push_back(id);
    }
    return ids;
}

bool WindowShown(const std::string& name)
{
    return !WindowsNamed(name).empty();
}

// Waits (up to the limit) until a window of that name is shown, and returns its id; "" when none came.
std::string WaitForWindow(const std::string& name, int limitMs = kWindowLimitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    do {
        std::vector<std::string> ids = WindowsNamed(name);
        if (!ids.empty())
            return ids.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return "";
}

void PressIn(const std::string& window, const std::string& key)
{
    RunProcess({"xdotool", "windowfocus", "--sync", window}, 30000);
    RunProcess({"xdotool", "key", "--clearmodifiers", key}, 30000);
}

// Clicks at a point of a window, in its pixels.
void ClickIn(const std::string& window, int x, int y)
{
    RunProcess({"xdotool", "mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y)}, 30000);
    RunProcess({"xdotool", "click", "1"}, 30000);
}

// A copy of the production (hard links) without one of its files: its loader's box comes up.
std::string ProductionWithout(const std::string& file)
{
    fs::path copy = FreshDir("without-" + file);
    fs::remove_all(copy);
    fs::copy(Production(), copy, fs::copy_options::recursive | fs::copy_options::create_hard_links);
    fs::remove(copy / "escena" / file);
    return copy.string();
}

struct InteractiveRun {
    ChildProcess kaplo;

    void Start(std::vector<std::string> args)
    {
        ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
        ASSERT_TRUE(kaplo.Start(Kaplo(args)));
    }
    std::string Pid() const { return std::to_string(kaplo.Pid()); }
    std::string Dialog() { return WaitForWindow("kaplo"); }
    std::string Display() { return WaitForWindow(kDisplayTitle); }
    // Clicks a button of the dialog until the window it opens is up (a click can come before the dialog listens).
    std::string ClickUntil(const std::string& dialog, int x, int y, const std::string& opened)
    {
        for (int attempt = 0; attempt < 5 && kaplo.Running(); ++attempt) {
            ClickIn(dialog, x, y);
            std::string window = WaitForWindow(opened, kWindowLimitMs / 5);
            if (!window.empty())
                return window;
        }
        return "";
    }
    // Presses Enter in the dialog until the display is up (a press can come before the dialog listens).
    std::string Go(const std::string& dialog)
    {
        for (int attempt = 0; attempt < 5 && kaplo.Running(); ++attempt) {
            PressIn(dialog, "Return");
            std::string display = WaitForWindow(kDisplayTitle, kWindowLimitMs / 5);
            if (!display.empty())
                return display;
        }
        return "";
    }
    std::optional<int> End() { return kaplo.WaitExit(kRunLimitMs); }
};
} // namespace

TEST(KaploInteractive, DialogThenEnterOpensTheDisplayAndAnEscapeTapEndsWithStatus0)
{
    InteractiveRun run;
    run.Start({});  // sound on: with no sound card only kaplo's own line says so
    std::string dialog = run.Dialog();
    ASSERT_FALSE(dialog.empty()) << run.kaplo.Err();
    std::string display = run.Go(dialog);
    ASSERT_FALSE(display.empty()) << run.kaplo.Err();
    PressIn(display, "Escape");  // one instant press and release
    std::optional<int> status = run.End();
    ASSERT_TRUE(status.has_value()) << "kaplo did not end: " << run.kaplo.Err();
    EXPECT_EQ(*status, 0) << run.kaplo.Err();
    for (const std::string& line : OutputLines(run.kaplo.Err())) {
        EXPECT_EQ(line.rfind("ALSA lib", 0), std::string::npos) << line;
        EXPECT_EQ(line.find("XDG_RUNTIME_DIR"), std::string::npos) << line;
    }
}

TEST(KaploInteractive, EscapeInTheDialogEndsWithStatus0AndNoDisplay)
{
    InteractiveRun run;
    run.Start({"--no-sound"});
    std::string dialog = run.Dialog();
    ASSERT_FALSE(dialog.empty()) << run.kaplo.Err();
    PressIn(dialog, "Escape");
    std::optional<int> status = run.End();
    ASSERT_TRUE(status.has_value()) << "kaplo did not end: " << run.kaplo.Err();
    EXPECT_EQ(*status, 0) << run.kaplo.Err();
    EXPECT_FALSE(WindowShown(kDisplayTitle));
}

TEST(KaploInteractive, KeysGivenWhileTheHelpBoxIsUpOnlyCloseIt)
{
    InteractiveRun run;
    run.Start({"--no-sound", "--window"});
    std::string dialog = run.Dialog();
    ASSERT_FALSE(dialog.empty()) << run.kaplo.Err();
    ASSERT_FALSE(run.ClickUntil(dialog, 217, 297, kHelpTitle).empty()) << run.kaplo.Err();  // "Help???"
    PressIn(dialog, "Escape");  // meant for the box, not "Back to Reality"
    std::string display = run.Go(dialog);
    EXPECT_FALSE(display.empty()) << "the dialog did not go on after the Help box: " << run.kaplo.Err();
    if (!display.empty())
        PressIn(display, "Escape");
    std::optional<int> status = run.End();
    ASSERT_TRUE(status.has_value()) << "kaplo did not end: " << run.kaplo.Err();
    EXPECT_EQ(*status, 0);
}

TEST(KaploInteractive, InputGivenWhileALoaderBoxIsUpIsDropped)
{
    InteractiveRun run;
    run.Start({"--go", "--window", "--no-sound", "--trace", "--data", ProductionWithout("drim.k3d")});
    std::string box = WaitForWindow("K3D Loading ERROR");
    ASSERT_FALSE(box.empty()) << run.kaplo.Err();
    std::string display = run.Display();
    ASSERT_FALSE(display.empty()) << run.kaplo.Err();
    PressIn(display, "Escape");  // given to the show behind the box
    // Every box answered; the show then plays on past its mark at 4 s.
    for (int i = 0; i < 20 && run.kaplo.Running() && run.kaplo.Out().find("event 11") == std::string::npos; ++i) {
        std::string next = WaitForWindow("K3D Loading ERROR", 5000);
        if (!next.empty())
            PressIn(next, "Return");
    }
    EXPECT_TRUE(run.kaplo.Running()) << "the Escape given to the box ended the show";
    EXPECT_NE(run.kaplo.Out().find("event 11"), std::string::npos) << run.kaplo.Out();
    PressIn(display, "Escape");
    std::optional<int> status = run.End();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

TEST(KaploInteractive, SigtermWhileABoxIsUpEndsWithTheStatusOfASignal)
{
    InteractiveRun run;
    run.Start({"--go", "--window", "--no-sound", "--data", ProductionWithout("drim.k3d")});
    ASSERT_FALSE(WaitForWindow("K3D Loading ERROR").empty()) << run.kaplo.Err();
    kill(run.kaplo.Pid(), SIGTERM);
    std::optional<int> status = run.End();
    ASSERT_TRUE(status.has_value()) << "kaplo did not end on SIGTERM";
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_NE(run.kaplo.Err().find("kaplo: stopped by SIGTERM\n"), std::string::npos) << run.kaplo.Err();
}

TEST(KaploInteractive, AWindowDestroyedFromOutsideEndsWithStatus0)
{
    const std::vector<std::vector<std::string>> runs{
        {"--go", "--window", "--no-sound"},
        {"--studio", "--no-sound"},
    };
    for (std::vector<std::string> args : runs) {
        SCOPED_TRACE(args[0]);
        args.insert(args.end(), {"--data", Production()});
        InteractiveRun run;
        run.Start(args);
        std::string display = run.Display();
        ASSERT_FALSE(display.empty()) << run.kaplo.Err();
        RunProcess({"xdotool", "windowclose", display}, 30000);
        std::optional<int> status = run.End();
        ASSERT_TRUE(status.has_value()) << "kaplo did not end: " << run.kaplo.Err();
        EXPECT_EQ(*status, 0) << run.kaplo.Err();
        EXPECT_EQ(run.kaplo.Err().find("X Error"), std::string::npos) << run.kaplo.Err();
    }
    // The setup dialog's window too: as if its viewer closed it, with no display after.
    InteractiveRun run;
    run.Start({"--no-sound"});
    std::string dialog = run.Dialog();
    ASSERT_FALSE(dialog.empty()) << run.kaplo.Err();
    RunProcess({"xdotool", "windowclose", dialog}, 30000);
    std::optional<int> status = run.End();
    ASSERT_TRUE(status.has_value()) << "kaplo did not end: " << run.kaplo.Err();
    EXPECT_EQ(*status, 0) << run.kaplo.Err();
    EXPECT_EQ(run.kaplo.Err().find("X Error"), std::string::npos) << run.kaplo.Err();
    EXPECT_FALSE(WindowShown(kDisplayTitle));
}

// A window manager's close (WM_DELETE_WINDOW) answers the dialog "Back to Reality" and ends the
// player, and the studio with nothing unsaved, at once, each with status 0.
TEST(KaploInteractive, AWindowManagersCloseEndsTheDialogThePlayerAndAStudioWithoutEditsWithStatus0)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* title;
    };
    const Case cases[] = {
        {"setup dialog", {"--no-sound"}, "kaplo"},
        {"player", {"--go", "--window", "--no-sound"}, kDisplayTitle},
        {"studio", {"--studio", "--no-sound"}, kDisplayTitle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--data", Production()});
        InteractiveRun run;
        run.Start(args);
        const std::string window = WaitForWindow(c.title);
        ASSERT_FALSE(window.empty()) << run.kaplo.Err();
        ASSERT_TRUE(AskWindowToClose(window));
        std::optional<int> status = run.End();
        ASSERT_TRUE(status.has_value()) << "kaplo did not end: " << run.kaplo.Err();
        EXPECT_EQ(*status, 0) << run.kaplo.Err();
        EXPECT_FALSE(WindowShown(kDisplayTitle));
    }
}

TEST(KaploInteractive, NoProductionShowsOneBoxThenExitsWith1)
{
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    LoneProgram lone;
    fs::path previous = fs::current_path();
    fs::current_path(lone.work);
    ChildProcess kaplo;
    ASSERT_TRUE(kaplo.Start({lone.program, "--no-sound"}));
    fs::current_path(previous);
    std::string box = WaitForWindow("kaplo");
    ASSERT_FALSE(box.empty()) << kaplo.Err();
    PressIn(box, "Return");
    std::optional<int> status = kaplo.WaitExit(kRunLimitMs);
    ASSERT_TRUE(status.has_value()) << "kaplo did not end after its one box: " << kaplo.Err();
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(OutputLines(kaplo.Err()).size(), 1u) << kaplo.Err();
}

// --steps ends an interactive run by itself too, after exactly that many steps; the studio
// (which otherwise holds at the end of the music) as well, or at the music's end when that
// comes first.
TEST(KaploInteractive, StepsEndsAnInteractiveRun)
{
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    const std::string production = BinPath("../production");
    ASSERT_TRUE(fs::exists(production + "/escena/actions.bin")) << production;
    struct Case {
        const char* name;
        std::vector<std::string> mode;
        const char* steps;
        unsigned lastStep;  // no mark fires after it
        int fired;          // at least this many marks fire
    };
    // The four marks at 0 fire on the first steps; none fires after step 60. The music ends at
    // 160 s, step 4001.
    const Case cases[] = {
        {"plain run", {"--go", "--window"}, "60", 60, 4},
        {"studio", {"--studio"}, "60", 60, 4},
        {"studio past the music's end", {"--studio", "--start", "159"}, "100000", 4002, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.mode;
        args.insert(args.end(), {"--no-sound", "--resolution", "64x48", "--steps", c.steps, "--trace", "--data",
                                 production});
        ProcessResult r = RunProcess(Kaplo(args), 300000);
        ASSERT_FALSE(r.timedOut) << "kaplo did not stop after its steps: " << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        std::istringstream lines(r.out);
        int fired = 0;
        for (std::string line; std::getline(lines, line); ++fired) {
            unsigned step = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "step %u ", &step), 1) << line;
            EXPECT_LE(step, c.lastStep) << line;
        }
        EXPECT_GE(fired, c.fired) << "the marks at 0 fire on the first steps: " << r.out;
    }
}
