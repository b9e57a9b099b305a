// kaplo on the machines people have: the same step numbers through every clock and sound
// back end, a native Wayland compositor and its XWayland, each against the real thing (a private
// sound server, a private X server, a private sway).
#include "app/KGL_SetupDialog.h"
#include "common/KGL_Json.h"
#include "platform/KGL_Png.h"
#include "platform/KGL_Video.h"
#include "run/KGL_DisplayOptions.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int kLimitMs = 120000;  // generous: the machine may be busy
constexpr const char* kDisplayTitle = "KAPLO_GL 3D Engine";

std::vector<std::string> Kaplo(std::vector<std::string> args)
{
    args.insert(args.begin(), BinPath("kaplo"));
    args.insert(args.end(), {"--data", BuildPath("production")});
    return args;
}

// The "step S pos P event E" lines of a --trace run, as they were printed.
std::vector<std::string> MarkLines(const std::string& out)
{
    std::vector<std::string> marks;
    for (const std::string& line : OutputLines(out)) {
        unsigned step = 0, position = 0;
        int event = 0;
        if (std::sscanf(line.c_str(), "step %u pos %u event %d", &step, &position, &event) == 3)
            marks.push_back(line);
    }
    return marks;
}
// Waits until `done` holds, within the limit.
bool WaitUntil(const std::function<bool()>& done, int limitMs = kLimitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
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

// A window of that title is mapped on the compositor (its tree as swaymsg gives it).
bool WindowOnCompositor(const ServerScript& compositor, const std::string& title)
{
    const ProcessResult tree = RunProcess({"swaymsg", "-t", "get_tree"}, 30000, compositor.Environment());
    return tree.out.find("\"name\": \"" + title + "\"") != std::string::npos;
}

// How many colours a screenshot of the compositor's output holds (0 when grim failed).
size_t ColoursOnScreen(const ServerScript& compositor, const std::string& path)
{
    const ProcessResult shot = RunProcess({"grim", path}, 30000, compositor.Environment());
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (shot.status != 0 || !ReadPngRGB(path.c_str(), rgb, width, height))
        return 0;
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        colours.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return colours.size();
}
} // namespace

namespace {
// A clock of kaplo's: what it is, the options that choose it, the settings it runs with.
struct ClockCase {
    const char* clock;
    std::vector<std::string> args;
    std::vector<std::string> env;
};

// 260 steps: the marks at 0 s (fired one a step), 4 s and 8 s.
const std::vector<std::string> kTracedSteps = {"--trace", "--steps", "260"};

// The mark lines of a headless run of kTracedSteps.
std::vector<std::string> HeadlessMarks()
{
    std::vector<std::string> headlessArgs = kTracedSteps;
    headlessArgs.push_back("--headless");
    const ProcessResult headless = RunProcess(Kaplo(headlessArgs), kProgramLimitMs);
    EXPECT_EQ(headless.status, 0) << headless.err;
    const std::vector<std::string> expected = MarkLines(headless.out);
    EXPECT_GE(expected.size(), 6u) << headless.out;
    return expected;
}

// Each clock fires the marks of a windowed run of kTracedSteps at the steps of `expected`.
void ExpectTheHeadlessRunsSteps(const std::vector<std::string>& expected, const std::vector<ClockCase>& cases)
{
    const std::vector<std::string>& traced = kTracedSteps;
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.clock);
        std::vector<std::string> args = {"--go", "--window", "--resolution", "64x48"};
        args.insert(args.end(), traced.begin(), traced.end());
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A busy machine may make a step late, which is not caught up: from then on the steps
        // stand further on than their numbers (never before them). The marks up to the first late
        // step are those of the headless run; a run whose first mark is already late is run again.
        // A clock whose steps are numbered one off stands one step on from the first mark in
        // every run, however quiet the machine.
        bool firstOnTime = false;
        for (int attempt = 0; attempt < 5 && !firstOnTime; ++attempt) {
            const ProcessResult run = RunProcess(Kaplo(args), kLimitMs, c.env);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::vector<std::string> marks = MarkLines(run.out);
            // Late steps may push the last marks past the run's last step.
            ASSERT_FALSE(marks.empty()) << run.out;
            ASSERT_LE(marks.size(), expected.size()) << run.out;
            long long lateBefore = 0;  // steps the run stands on from its numbers so far
            for (size_t i = 0; i < marks.size(); ++i) {
                unsigned step = 0, position = 0;
                ASSERT_EQ(std::sscanf(marks[i].c_str(), "step %u pos %u", &step, &position), 2);
                // Every step, late or not, stands on a 40 ms point of the music.
                ASSERT_EQ(position % 7056u, 0u) << marks[i];
                const long long late = static_cast<long long>(position / 7056u) - (static_cast<long long>(step) - 1);
                ASSERT_GE(late, lateBefore) << "a step stands before its own point: " << marks[i];
                lateBefore = late;
                if (i == 0)
                    firstOnTime = late == 0;
                if (late == 0) {
                    EXPECT_EQ(marks[i], expected[i]) << run.out << run.err;
                }
            }
            if (lateBefore == 0) {
                EXPECT_EQ(marks, expected) << "a run without a late step fires every mark";
            }
        }
        EXPECT_TRUE(firstOnTime) << "the first mark stood a step or more on from its number in every run";
    }
}
} // namespace

// A run in which no step comes late fires every mark at the step, and with the position, a
// headless run fires it at: the first step is the one at music time 0 on every clock, so
// --steps and a trace's step numbers mean the same music time everywhere.
TEST(StepNumbering, EveryClockFiresTheMarksAtTheHeadlessRunsSteps)
{
    const std::vector<std::string> expected = HeadlessMarks();
    ASSERT_GE(expected.size(), 6u);
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    PrivateSoundServer server;
    ASSERT_TRUE(server.Start()) << "the private sound server did not start";
    std::vector<std::string> sdl = server.ClientEnvironment();
    sdl.push_back("SDL_AUDIODRIVER=pulseaudio");
    ExpectTheHeadlessRunsSteps(expected, {
                                             {"the wall clock", {"--no-sound"}, {}},
                                             {"the sound server through libpulse", {}, server.ClientEnvironment()},
                                             {"SDL's PulseAudio driver", {}, sdl},
                                         });
}

// The same through PipeWire: its PulseAudio server through libpulse, and PipeWire itself
// through SDL's pipewire driver.
TEST(StepNumbering, ThroughPipeWireTheMarksFireAtTheHeadlessRunsSteps)
{
    if (!PipeWireUnavailable().empty())
        GTEST_SKIP() << PipeWireUnavailable();
    const std::vector<std::string> expected = HeadlessMarks();
    ASSERT_GE(expected.size(), 6u);
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    PrivateSoundServer server(SoundServerKind::PipeWire);
    ASSERT_TRUE(server.Start()) << "the private PipeWire did not start";
    std::vector<std::string> sdl = server.ClientEnvironment();
    sdl.push_back("SDL_AUDIODRIVER=pipewire");
    ExpectTheHeadlessRunsSteps(expected, {
                                             {"PipeWire's PulseAudio server through libpulse", {}, server.ClientEnvironment()},
                                             {"SDL's PipeWire driver", {}, sdl},
                                         });
}

// On a native Wayland compositor (no X server anywhere) the setup dialog, a windowed show and
// the studio draw, also with libdecor drawing the window's frame (nothing of libdecor's on
// stderr); when the compositor dies, kaplo ends with one line and status 1, as it does when
// the X server goes (SDL alone would make it a quit, status 0 and no word).
TEST(Wayland, EveryWindowDrawsAndTheCompositorsDeathEndsKaploWithOneLineAndStatus1)
{
    struct Case {
        const char* kind;
        std::vector<std::string> args;
        const char* title;
        bool traced;
        bool libdecor;  // SDL told to prefer libdecor's frame to the compositor's
    };
    const Case cases[] = {
        {"setup dialog", {"--no-sound"}, "kaplo", false, false},
        {"player", {"--go", "--window", "--no-sound", "--trace"}, kDisplayTitle, true, false},
        {"studio", {"--studio", "--no-sound", "--trace"}, kDisplayTitle, true, false},
        {"player in libdecor's frame", {"--go", "--window", "--no-sound", "--trace"}, kDisplayTitle, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ServerScript sway;
        ASSERT_TRUE(sway.Start({SourcePath("scripts/private-wayland.sh")})) << "sway could not start";
        std::vector<std::string> env = sway.Environment();
        env.push_back("SDL_VIDEODRIVER=wayland");
        if (c.libdecor)
            env.push_back("SDL_VIDEO_WAYLAND_PREFER_LIBDECOR=1");
        ChildProcess kaplo;
        ASSERT_TRUE(kaplo.Start(Kaplo(c.args), env));
        ASSERT_TRUE(WaitFor(kaplo, [&] {
            return (!c.traced || !MarkLines(kaplo.Out()).empty()) && WindowOnCompositor(sway, c.title);
        })) << kaplo.Err();
        // Drawn: a picture of many colours, not an empty or black window.
        const std::string shot = TempPath(std::string("wayland-") + c.kind + ".png");
        ASSERT_TRUE(WaitFor(kaplo, [&] { return ColoursOnScreen(sway, shot) > 1000; })) << "nothing drawn";
        sway.KillServer();
        const std::optional<int> status = kaplo.WaitExit(kLimitMs);
        ASSERT_TRUE(status.has_value()) << "kaplo hung after its compositor went away";
        EXPECT_EQ(*status, 1);
        EXPECT_EQ(kaplo.Err(), "kaplo: the display " + sway.Value("WAYLAND_DISPLAY") + " went away; ending\n");
    }
}

namespace {
// The output (its name) holding the node of that name in sway's tree, and the node's size
// ("HEADLESS-2 640x480"); empty when none is in it.
std::string OutputHolding(const JsonValue& node, const std::string& title, const std::string& output)
{
    const JsonValue* type = node.Find("type");
    const JsonValue* name = node.Find("name");
    const std::string here = type && type->text == "output" && name ? name->text : output;
    if (name && name->text == title && node.Find("rect"))
        return here + " " + std::to_string(static_cast<int>(node.Find("rect")->Number("width", 0))) + "x" +
               std::to_string(static_cast<int>(node.Find("rect")->Number("height", 0)));
    for (const char* children : {"nodes", "floating_nodes"})
        if (const JsonValue* list = node.Find(children))
            for (const JsonValue& child : list->items)
                if (std::string found = OutputHolding(child, title, here); !found.empty())
                    return found;
    return std::string();
}

// Which output of the compositor holds the window of that title, and its size there.
std::string OutputOfWindow(const ServerScript& compositor, const std::string& title)
{
    const ProcessResult tree = RunProcess({"swaymsg", "-t", "get_tree", "-r"}, 30000, compositor.Environment());
    JsonValue root;
    std::string problem;
    return ParseJson(tree.out, root, problem) ? OutputHolding(root, title, "") : std::string();
}
} // namespace

// On a compositor with two outputs side by side --display N puts the fullscreen show on output
// N, with that output's size, and the first without --display.
TEST(Wayland, TheFullscreenShowTakesTheOutputDisplayNames)
{
    ServerScript sway;
    ASSERT_TRUE(sway.Start({SourcePath("scripts/private-wayland.sh"), "800x600", "640x480"})) << "sway could not start";
    std::vector<std::string> env = sway.Environment();
    env.push_back("SDL_VIDEODRIVER=wayland");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* place;
    };
    const Case cases[] = {
        {"the second", {"--display", "1"}, "HEADLESS-2 640x480"},
        {"the first", {"--display", "0"}, "HEADLESS-1 800x600"},
        {"without --display", {}, "HEADLESS-1 800x600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--go", "--no-sound", "--trace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess kaplo;
        ASSERT_TRUE(kaplo.Start(Kaplo(args), env));
        std::string place;
        ASSERT_TRUE(WaitFor(kaplo, [&] {
            place = OutputOfWindow(sway, kDisplayTitle);
            return !MarkLines(kaplo.Out()).empty() && !place.empty();
        })) << kaplo.Err();
        EXPECT_EQ(place, c.place);
        kill(kaplo.Pid(), SIGTERM);
        ASSERT_TRUE(kaplo.WaitExit(kLimitMs).has_value());
    }
}

// SDL before 2.30 crashes in its start-up on a compositor without an input seat (weston's
// headless back end offers none): kaplo looks first and says so in one line, with status 1.
TEST(Wayland, ACompositorWithoutAnInputSeatIsNamedInOneLineInsteadOfACrash)
{
    const std::string runtime = TempPath("weston-runtime");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    ChildProcess weston;
    ASSERT_TRUE(weston.Start({"weston", "--backend=headless-backend.so", "--use-pixman", "--no-config",
                              "--socket=kaplo-seatless"},
                             {"XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY", "DISPLAY"}));
    const std::string socket = runtime + "/kaplo-seatless";
    ASSERT_TRUE(WaitFor(weston, [&] { return fs::exists(socket); })) << weston.Err();
    const ProcessResult run = RunProcess(Kaplo({"--go", "--window", "--no-sound", "--steps", "10"}), kLimitMs,
                                         {"XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=kaplo-seatless", "DISPLAY"});
    weston.Kill();
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = OutputLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("kaplo: the Wayland compositor kaplo-seatless offers no input seat", 0), 0u) << lines[0];
}

namespace {
// A member's text when it is a string; empty otherwise.
std::string TextOf(const JsonValue& node, const std::string& name)
{
    const JsonValue* value = node.Find(name);
    return value && value->kind == JsonValue::Kind::String ? value->text : std::string();
}

// The first node of a compositor's tree (depth first) of that type and name; nullptr when none.
const JsonValue* FindNode(const JsonValue& node, const std::string& type, const std::string& name)
{
    if (TextOf(node, "type") == type && TextOf(node, "name") == name)
        return &node;
    for (const char* children : {"nodes", "floating_nodes"}) {
        const JsonValue* list = node.Find(children);
        if (!list)
            continue;
        for (const JsonValue& child : list->items)
            if (const JsonValue* found = FindNode(child, type, name))
                return found;
    }
    return nullptr;
}

// A view of the compositor, as its tree shows it.
struct ComposedView {
    bool shown = false;
    int fullscreenMode = -1;  // 0 none, 1 on its output, 2 over every output
    std::string size;         // the view's "WIDTHxHEIGHT"
    std::string outputSize;   // its output's
};

ComposedView ViewOnCompositor(const ServerScript& compositor, const std::string& title, const std::string& output)
{
    ComposedView view;
    const ProcessResult listed = RunProcess({"swaymsg", "-t", "get_tree"}, 30000, compositor.Environment());
    JsonValue tree;
    std::string problem;
    if (listed.status != 0 || !ParseJson(listed.out, tree, problem))
        return view;
    const auto sizeOf = [](const JsonValue& node) {
        const JsonValue* rect = node.Find("rect");
        return rect ? std::to_string(int(rect->Number("width", -1))) + "x" + std::to_string(int(rect->Number("height", -1)))
                    : std::string();
    };
    const JsonValue* screen = FindNode(tree, "output", output);
    const JsonValue* shown = screen ? FindNode(*screen, "con", title) : nullptr;
    if (!shown)
        shown = screen ? FindNode(*screen, "floating_con", title) : nullptr;
    if (!shown)
        return view;
    view.shown = true;
    view.fullscreenMode = static_cast<int>(shown->Number("fullscreen_mode", -1));
    view.size = sizeOf(*shown);
    view.outputSize = sizeOf(*screen);
    return view;
}

// The id of the top-level X window of that title on the display ("" when there is none).
std::string XWindowNamed(const std::vector<std::string>& env, const std::string& title)
{
    const ProcessResult tree = RunProcess({"xwininfo", "-root", "-children"}, 30000, env);
    for (const std::string& line : OutputLines(tree.out)) {
        if (line.find("\"" + title + "\":") == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        return id;
    }
    return "";
}
} // namespace

// Under XWayland (sway's X server, kaplo an X client of it) the setup dialog's GO opens the show
// fullscreen every time: run after run the show's view is fullscreen on its output, as large as
// the output, and stays so while the show plays.
TEST(XWayland, GoOpensTheShowFullscreenEveryTime)
{
    constexpr int kRuns = 10;
    constexpr const char* kOutput = "HEADLESS-1";
    ServerScript sway;
    ASSERT_TRUE(sway.Start({SourcePath("scripts/private-wayland.sh"), "--xwayland", "1280x720"}))
        << "sway could not start with XWayland";
    ASSERT_EQ(sway.Value("SDL_VIDEODRIVER"), "x11");
    ASSERT_FALSE(sway.Value("DISPLAY").empty());
    const std::vector<std::string> env = sway.Environment();
    for (int run = 1; run <= kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ChildProcess kaplo;
        ASSERT_TRUE(kaplo.Start(Kaplo({"--no-sound", "--trace"}), env));
        std::string dialog;
        ASSERT_TRUE(WaitFor(kaplo, [&] {
            return ViewOnCompositor(sway, "kaplo", kOutput).shown && !(dialog = XWindowNamed(env, "kaplo")).empty();
        })) << kaplo.Err();
        // Enter is GO; a press that comes before the dialog listens is given again.
        ComposedView show;
        const auto showPlays = [&] {
            show = ViewOnCompositor(sway, kDisplayTitle, kOutput);
            return show.shown && !MarkLines(kaplo.Out()).empty();
        };
        for (int press = 0; press < 5 && !showPlays() && kaplo.Running(); ++press) {
            RunProcess({"xdotool", "windowfocus", "--sync", dialog}, 30000, env);
            RunProcess({"xdotool", "key", "--clearmodifiers", "Return"}, 30000, env);
            WaitFor(kaplo, showPlays, kLimitMs / 5);
        }
        ASSERT_TRUE(showPlays()) << "no show after GO: " << kaplo.Err();
        // The compositor may take the fullscreen request a little after the view appears.
        const auto fullscreen = [&] { return showPlays() && show.fullscreenMode == 1 && show.size == show.outputSize; };
        ASSERT_TRUE(WaitFor(kaplo, fullscreen)) << "the show is a normal window: fullscreen_mode " << show.fullscreenMode
                                                << ", " << show.size << " on an output of " << show.outputSize;
        // Still so once the show has played on to its next mark.
        const size_t marks = MarkLines(kaplo.Out()).size();
        ASSERT_TRUE(WaitFor(kaplo, [&] { return MarkLines(kaplo.Out()).size() > marks; })) << kaplo.Err();
        ASSERT_TRUE(fullscreen()) << "the show left fullscreen while it played: fullscreen_mode " << show.fullscreenMode
                                  << ", " << show.size << " on an output of " << show.outputSize;
        kill(kaplo.Pid(), SIGTERM);
        ASSERT_TRUE(kaplo.WaitExit(kLimitMs).has_value());
        // The next run begins on an empty output.
        ASSERT_TRUE(WaitUntil([&] { return !ViewOnCompositor(sway, kDisplayTitle, kOutput).shown; }));
    }
}

namespace {
// The property lists of the sound server's playing streams, one string each.
std::vector<std::string> PlayingStreams(const std::vector<std::string>& env)
{
    const ProcessResult list = RunProcess({"pactl", "list", "sink-inputs"}, 30000, env);
    std::vector<std::string> streams;
    for (const std::string& line : OutputLines(list.out)) {
        if (line.rfind("Sink Input #", 0) == 0)
            streams.emplace_back();
        else if (!streams.empty())
            streams.back() += line + "\n";
    }
    return streams;
}

bool NamedKaplo(const std::string& stream)
{
    return stream.find("application.name = \"kaplo\"") != std::string::npos &&
           stream.find("media.name = \"KAPLO_GL 3D Engine\"") != std::string::npos;
}
} // namespace

// In a sound server's mixer kaplo's stream is "kaplo" with the production's title, through
// libpulse and through SDL's audio alike (SDL would call it "SDL Application").
TEST(Sound, EveryBackEndNamesItsStreamKaploWithTheProductionsTitle)
{
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    PrivateSoundServer server;
    ASSERT_TRUE(server.Start()) << "the private PulseAudio did not start";
    std::vector<std::string> sdl = server.ClientEnvironment();
    sdl.push_back("SDL_AUDIODRIVER=pulseaudio");
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"libpulse", server.ClientEnvironment()},
        {"SDL's PulseAudio driver", sdl},
    };
    for (const auto& [backEnd, env] : cases) {
        SCOPED_TRACE(backEnd);
        ChildProcess kaplo;
        ASSERT_TRUE(kaplo.Start(Kaplo({"--go", "--window", "--trace", "--resolution", "64x48"}), env));
        ASSERT_TRUE(WaitFor(kaplo, [&] { return !MarkLines(kaplo.Out()).empty(); })) << kaplo.Err();
        bool named = false;
        ASSERT_TRUE(WaitFor(kaplo, [&] {
            for (const std::string& stream : PlayingStreams(server.ClientEnvironment()))
                named = named || NamedKaplo(stream);
            return named;
        })) << "no stream named kaplo: " << PlayingStreams(server.ClientEnvironment()).size() << " streams";
        kaplo.Kill();
    }
}

namespace {
// The objects of PipeWire's own listing (pw-dump), one JSON object's text each.
std::vector<std::string> PipeWireObjects(const std::vector<std::string>& env)
{
    const ProcessResult dump = RunProcess({"pw-dump"}, 30000, env);
    std::vector<std::string> objects;
    for (const std::string& line : OutputLines(dump.out)) {
        if (line == "  {")
            objects.emplace_back();
        else if (!objects.empty())
            objects.back() += line + "\n";
    }
    return objects;
}

// PipeWire lists a playing stream named "kaplo" with the production's title.
bool PipeWireListsAStreamNamedKaplo(const std::vector<std::string>& env)
{
    for (const std::string& object : PipeWireObjects(env))
        if (object.find("\"media.class\": \"Stream/Output/Audio\"") != std::string::npos &&
            object.find("\"application.name\": \"kaplo\"") != std::string::npos &&
            object.find("\"media.name\": \"KAPLO_GL 3D Engine\"") != std::string::npos)
            return true;
    return false;
}
} // namespace

// In PipeWire's own listing kaplo's stream is "kaplo" with the production's title too, whichever
// way it reaches PipeWire: libpulse or SDL's pulseaudio driver through its PulseAudio server, or
// SDL's pipewire driver.
TEST(Sound, ThroughPipeWireEveryBackEndNamesItsStreamKaploInPipeWiresListing)
{
    if (!PipeWireUnavailable().empty())
        GTEST_SKIP() << PipeWireUnavailable();
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    PrivateSoundServer server(SoundServerKind::PipeWire);
    ASSERT_TRUE(server.Start()) << "the private PipeWire did not start";
    const std::vector<std::string> pipeWire = server.ClientEnvironment();
    const std::pair<const char*, const char*> cases[] = {
        {"libpulse", nullptr},
        {"SDL's PulseAudio driver", "pulseaudio"},
        {"SDL's PipeWire driver", "pipewire"},
    };
    for (const auto& [backEnd, driver] : cases) {
        SCOPED_TRACE(backEnd);
        std::vector<std::string> env = pipeWire;
        if (driver)
            env.push_back(std::string("SDL_AUDIODRIVER=") + driver);
        ChildProcess kaplo;
        ASSERT_TRUE(kaplo.Start(Kaplo({"--go", "--window", "--trace", "--resolution", "64x48"}), env));
        ASSERT_TRUE(WaitFor(kaplo, [&] { return !MarkLines(kaplo.Out()).empty(); })) << kaplo.Err();
        ASSERT_TRUE(WaitFor(kaplo, [&] { return PipeWireListsAStreamNamedKaplo(pipeWire); }))
            << "PipeWire lists no stream named kaplo: " << PipeWireObjects(pipeWire).size() << " objects";
        kaplo.Kill();
        // The next case sees its own stream only.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
        while (PipeWireListsAStreamNamedKaplo(pipeWire) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_FALSE(PipeWireListsAStreamNamedKaplo(pipeWire)) << "the killed kaplo's stream stayed";
    }
}

// A sound server that stops answering while SDL's device says it plays (SDL's PipeWire driver
// never says its server died): the position that stopped moving is a lost device, said in one
// line, and the music comes back once a server answers again.
TEST(Sound, SdlsDeviceThatStopsAskingForSoundWhileItPlaysIsLostAndTheMusicComesBack)
{
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    PrivateSoundServer server;
    ASSERT_TRUE(server.Start()) << "the private PulseAudio did not start";
    std::vector<std::string> env = server.ClientEnvironment();
    env.push_back("SDL_AUDIODRIVER=pulseaudio");
    ChildProcess kaplo;
    ASSERT_TRUE(kaplo.Start(Kaplo({"--go", "--window", "--trace", "--resolution", "64x48"}), env));
    ASSERT_TRUE(WaitFor(kaplo, [&] { return MarkLines(kaplo.Out()).size() >= 4; })) << kaplo.Err();
    // Stopped, the server neither plays nor closes the stream: SDL's device keeps saying it plays.
    ASSERT_EQ(kill(server.ServerPid(), SIGSTOP), 0);
    ASSERT_TRUE(WaitFor(kaplo, [&] { return kaplo.Err().find("went away") != std::string::npos; })) << kaplo.Err();
    server.Kill();
    ASSERT_TRUE(server.Start()) << "the private PulseAudio did not start again";
    ASSERT_TRUE(WaitFor(kaplo, [&] { return kaplo.Err().find("answers") != std::string::npos; })) << kaplo.Err();
    bool named = false;
    ASSERT_TRUE(WaitFor(kaplo, [&] {
        for (const std::string& stream : PlayingStreams(server.ClientEnvironment()))
            named = named || NamedKaplo(stream);
        return named;
    })) << "the music did not come back on the new server";
    kill(kaplo.Pid(), SIGTERM);
    ASSERT_TRUE(kaplo.WaitExit(kLimitMs).has_value());
    const std::vector<std::string> lines = OutputLines(kaplo.Err());
    ASSERT_EQ(lines.size(), 3u) << kaplo.Err();  // the loss, the return, the signal
    EXPECT_NE(lines[0].find("kaplo: the SDL pulseaudio went away (SDL's device stopped asking for sound while it played)"),
              std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("answers; the music comes back at"), std::string::npos) << lines[1];
}

namespace {
// The line xwininfo gives for the top-level window of that title on one X screen (":N.S"); empty when none.
std::string WindowLineOn(const std::string& screen, const std::string& title)
{
    const ProcessResult tree = RunProcess({"xwininfo", "-root", "-children", "-display", screen}, 30000);
    for (const std::string& line : OutputLines(tree.out))
        if (line.find("\"" + title + "\":") != std::string::npos)
            return line;
    return std::string();
}

// The size of the top-level window of that title on one X screen (":N.S"); empty when none.
std::string WindowSizeOn(const std::string& screen, const std::string& title)
{
    const std::string line = WindowLineOn(screen, title);
    const size_t size = line.find(')');
    return size == std::string::npos ? std::string() : line.substr(size + 3, line.find('+', size) - size - 3);
}

// Which X screen of a display with two holds the window of that title, and its size there
// (".1 640x480"); empty when neither does.
std::string WindowPlace(const PrivateXServer& x, const std::string& title)
{
    std::string place;
    for (const char* screen : {".0", ".1"})
        if (const std::string size = WindowSizeOn(x.Display() + screen, title); !size.empty())
            place += screen + (" " + size);
    return place;
}

// The X id of the top-level window of that title on one X screen; empty when none.
std::string WindowIdOn(const std::string& screen, const std::string& title)
{
    std::istringstream fields(WindowLineOn(screen, title));
    std::string id;
    fields >> id;
    return id;
}

// Clicks at a point of a window on one X screen, in the window's pixels.
void ClickOn(const std::string& screen, const std::string& window, int x, int y)
{
    const std::vector<std::string> env = {"DISPLAY=" + screen};
    RunProcess({"xdotool", "mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y)}, 30000,
               env);
    RunProcess({"xdotool", "click", "1"}, 30000, env);
}

// A point of a control of the setup dialog with that many screens, in pixels at 96 dpi (a
// dialog unit is 1.5 pixels across and 1.625 down): a button's middle, a radio button's mark.
std::pair<int, int> DialogPoint(int id, int screens)
{
    std::vector<std::string> captions;
    for (int i = 0; i < screens; ++i)
        captions.push_back(ScreenCaption(i, "screen", 800, 600));
    for (const DialogControlLayout& c : SetupDialogLayout(captions))
        if (c.id == id) {
            const int across = c.kind == DialogControlLayout::Radio ? 5 : c.width / 2;
            return {static_cast<int>((c.x + across) * 1.5), static_cast<int>((c.y + c.height / 2) * 1.625)};
        }
    ADD_FAILURE() << "no control " << id;
    return {0, 0};
}
} // namespace

// --display N puts the fullscreen show on screen N of a display with two X screens, with that
// screen's size (Xvfb's screens of different sizes tell them apart), and the window is centred
// there; without --display the show takes the first screen of the X screen DISPLAY names. A
// screen that is not there is refused in one line, before any window opens.
TEST(Screens, TheFullscreenShowTakesTheScreenDisplayNames)
{
    PrivateXServer x;
    ASSERT_TRUE(x.Start({"800x600x24", "640x480x24"})) << "Xvfb could not start";
    struct Case {
        const char* what;
        const char* xScreen;  // appended to DISPLAY
        std::vector<std::string> args;
        const char* place;
    };
    const Case cases[] = {
        {"the second", "", {"--display", "1"}, ".1 640x480"},
        {"the first", "", {"--display", "0"}, ".0 800x600"},
        {"without --display", "", {}, ".0 800x600"},
        {"DISPLAY naming the second X screen", ".1", {}, ".1 640x480"},
        {"the second, DISPLAY naming it", ".1", {"--display", "1"}, ".1 640x480"},
        {"the first, DISPLAY naming the second", ".1", {"--display", "0"}, ".0 800x600"},
        {"a window on the second", "", {"--display", "1", "--window"}, ".1 800x600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--go", "--no-sound", "--trace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess kaplo;
        ASSERT_TRUE(kaplo.Start(Kaplo(args), {"DISPLAY=" + x.Display() + c.xScreen, "DBUS_SESSION_BUS_ADDRESS=disabled:"}));
        std::string place;
        ASSERT_TRUE(WaitFor(kaplo, [&] {
            place = WindowPlace(x, kDisplayTitle);
            return !MarkLines(kaplo.Out()).empty() && !place.empty();
        })) << kaplo.Err();
        EXPECT_EQ(place, c.place);
        kill(kaplo.Pid(), SIGTERM);
        ASSERT_TRUE(kaplo.WaitExit(kLimitMs).has_value());
    }
    const ProcessResult beyond = RunProcess(Kaplo({"--go", "--no-sound", "--display", "2"}), kLimitMs,
                                            {"DISPLAY=" + x.Display(), "DBUS_SESSION_BUS_ADDRESS=disabled:"});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(beyond.err, "kaplo: --display 2: there are 2 screens, 0 to 1\n");
}

// With two screens the setup dialog offers both, below its other choices (so it is taller than
// its 441 x 353 on one screen), opens on --display's screen, and the screen chosen in it gets
// the show, even from the other X screen.
TEST(Screens, TheSetupDialogOffersEveryScreenAndTheChosenOneGetsTheShow)
{
    PrivateXServer x;
    ASSERT_TRUE(x.Start({"800x600x24", "640x480x24"})) << "Xvfb could not start";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int chosen;
        const char* dialog;  // where the dialog opens
        const char* show;
    };
    const Case cases[] = {
        {"the second chosen", {}, 1, ".0 441x421", ".1 640x480"},
        {"the first chosen from the second", {"--display", "1"}, 0, ".1 441x421", ".0 800x600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--no-sound", "--trace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess kaplo;
        ASSERT_TRUE(kaplo.Start(Kaplo(args), {"DISPLAY=" + x.Display(), "DBUS_SESSION_BUS_ADDRESS=disabled:"}));
        std::string dialog;
        ASSERT_TRUE(WaitFor(kaplo, [&] { return !(dialog = WindowPlace(x, "kaplo")).empty(); })) << kaplo.Err();
        EXPECT_EQ(dialog, c.dialog);
        const std::string screen = x.Display() + dialog.substr(0, 2);
        const std::string window = WindowIdOn(screen, "kaplo");
        // The Help box coming up shows the dialog takes clicks; Escape closes it again.
        const auto [helpX, helpY] = DialogPoint(kIdHelp, 2);
        ASSERT_TRUE(WaitFor(kaplo, [&] {
            ClickOn(screen, window, helpX, helpY);
            return WaitFor(kaplo, [&] { return !WindowIdOn(screen, "kaplo - Linux edition 1.0").empty(); }, 5000);
        })) << kaplo.Err();
        RunProcess({"xdotool", "key", "--window", window, "Escape"}, 30000, {"DISPLAY=" + screen});
        ASSERT_TRUE(WaitFor(kaplo, [&] { return !WindowIdOn(screen, "kaplo").empty(); })) << kaplo.Err();
        const auto [screenX, screenY] = DialogPoint(kIdFirstScreen + c.chosen, 2);
        ClickOn(screen, window, screenX, screenY);
        const auto [goX, goY] = DialogPoint(kIdGo, 2);
        ClickOn(screen, window, goX, goY);
        std::string show;
        ASSERT_TRUE(WaitFor(kaplo, [&] {
            show = WindowPlace(x, kDisplayTitle);
            return !MarkLines(kaplo.Out()).empty() && !show.empty();
        })) << kaplo.Err();
        EXPECT_EQ(show, c.show);
        kill(kaplo.Pid(), SIGTERM);
        ASSERT_TRUE(kaplo.WaitExit(kLimitMs).has_value());
    }
}

// The screen a run takes: the asked one where there is such a screen, the display's own (or the
// first) when none is asked.
TEST(Screens, ChooseScreenTakesTheAskedOneOrSaysWhichThereAre)
{
    struct Case {
        int32_t asked;
        bool screenAsked;
        int32_t count;
        int32_t chosen;
        const char* error;
    };
    const Case cases[] = {
        {0, false, 1, 0, ""},
        {0, false, 0, 0, ""},  // nothing asked: SDL's first, whatever it counts
        {1, true, 2, 1, ""},
        {0, true, 3, 0, ""},
        {2, true, 2, 0, "--display 2: there are 2 screens, 0 to 1"},
        {1, true, 1, 0, "--display 1: there is one screen, 0"},
        {0, true, 0, 0, "--display 0: no screen can be found"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(ChooseScreen(c.asked, c.screenAsked, c.count, error), c.chosen) << c.asked << " of " << c.count;
        EXPECT_EQ(error, c.error);
    }
    struct Own {
        int32_t asked;
        bool screenAsked;
        int32_t own;
        int32_t chosen;
    };
    for (const Own& c : {Own{0, false, 1, 1}, Own{0, true, 1, 0}, Own{2, true, 1, 2}, Own{0, false, 3, 0},
                         Own{0, false, -1, 0}}) {
        std::string error;
        EXPECT_EQ(ChooseScreen(c.asked, c.screenAsked, 3, error, c.own), c.chosen) << c.asked << ", own " << c.own;
        EXPECT_EQ(error, "");
    }
}

namespace {
constexpr int kRecordedBytesPerSecond = 176400;  // the recording: 16-bit stereo at 44.1 kHz
constexpr int kBlockBytes = kRecordedBytesPerSecond / 20;  // 50 ms

// The loudness (RMS) of each 50 ms block of a raw 16-bit recording.
std::vector<double> BlockLoudness(const std::string& raw)
{
    std::vector<double> blocks;
    for (size_t at = 0; at + kBlockBytes <= raw.size(); at += kBlockBytes) {
        double sum = 0.0;
        for (size_t i = at; i < at + kBlockBytes; i += 2) {
            const int16_t sample = static_cast<int16_t>(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8);
            sum += double(sample) * sample;
        }
        blocks.push_back(std::sqrt(sum / (kBlockBytes / 2)));
    }
    return blocks;
}
} // namespace

class ServersReturn : public ::testing::TestWithParam<SoundRoute> {};

// After the sound server comes back, the music is heard again at once and plays on: the sink's
// monitor, recorded from the new server's start, hears it within the second kaplo waits between
// two tries and the device's buffer, and from then on no gap of silence longer than that buffer.
TEST_P(ServersReturn, AfterTheServersReturnTheMusicIsHeardAtOnceAndWithoutGaps)
{
    const SoundRoute& c = GetParam();
    if (!SoundRouteUnavailable(c).empty())
        GTEST_SKIP() << SoundRouteUnavailable(c);
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    PrivateSoundServer server(c.server);
    ASSERT_TRUE(server.Start()) << "the private sound server did not start";
    ChildProcess kaplo;
    ASSERT_TRUE(kaplo.Start(Kaplo({"--go", "--window", "--trace", "--resolution", "64x48"}), KaploSoundEnvironment(server, c)));
    ASSERT_TRUE(WaitFor(kaplo, [&] { return MarkLines(kaplo.Out()).size() >= 5; })) << kaplo.Err();
    CutSoundRoute(server, c);
    ASSERT_TRUE(WaitFor(kaplo, [&] { return kaplo.Err().find("went away") != std::string::npos; })) << kaplo.Err();
    ASSERT_TRUE(server.Start()) << "the private sound server did not start again";
    ChildProcess recorder;
    ASSERT_TRUE(recorder.Start({"parec", "--device=private.monitor", "--raw", "--format=s16le", "--rate=44100",
                                "--channels=2", "--latency-msec=20"},
                               server.ClientEnvironment()));
    ASSERT_TRUE(WaitFor(kaplo, [&] { return kaplo.Err().find("answers") != std::string::npos; })) << kaplo.Err();
    // Four seconds of the new server's sink.
    ASSERT_TRUE(WaitFor(recorder, [&] { return recorder.Out().size() >= size_t(4 * kRecordedBytesPerSecond); }));
    const std::string recorded = recorder.Out();
    recorder.Kill();
    kill(kaplo.Pid(), SIGTERM);
    ASSERT_TRUE(kaplo.WaitExit(kLimitMs).has_value());

    constexpr double kSilent = 200.0;       // well under the music's loudness here (thousands)
    constexpr size_t kFirstSoundBlocks = 40;  // 2 s: the second between tries, the buffer, a busy machine
    constexpr size_t kLongestGapBlocks = 6;   // 300 ms: the server's buffer (250 ms) and a block's rounding
    const std::vector<double> blocks = BlockLoudness(recorded);
    size_t first = 0;
    while (first < blocks.size() && blocks[first] < kSilent)
        ++first;
    ASSERT_LT(first, blocks.size()) << "the music never came back";
    EXPECT_LE(first, kFirstSoundBlocks) << "the music came back after " << first * 50 << " ms of silence";
    size_t gap = 0, longest = 0;
    for (size_t i = first; i < blocks.size(); ++i) {
        gap = blocks[i] < kSilent ? gap + 1 : 0;
        longest = std::max(longest, gap);
    }
    EXPECT_LE(longest, kLongestGapBlocks) << "a gap of " << longest * 50 << " ms in the music after it came back";
}

INSTANTIATE_TEST_SUITE_P(Servers, ServersReturn, ::testing::ValuesIn(kSoundRoutes),
                         [](const ::testing::TestParamInfo<SoundRoute>& info) { return info.param.name; });

// A screen's density, from its dpi: quarter steps of 96 dpi, never below 1, at most 4.
TEST(Screens, DensityIsTheDpiOver96InQuarterSteps)
{
    const std::pair<float, float> cases[] = {{96.0f, 1.0f},  {100.0f, 1.0f}, {72.0f, 1.0f}, {0.0f, 1.0f},
                                             {-5.0f, 1.0f},  {144.0f, 1.5f}, {192.0f, 2.0f}, {163.0f, 1.75f},
                                             {900.0f, 4.0f}};
    for (const auto& [dpi, density] : cases)
        EXPECT_FLOAT_EQ(DensityOfDpi(dpi), density) << dpi;
}

// On a 192-dpi screen the setup dialog is drawn at twice its size (441 x 353 at 96 dpi), so
// its text reads as large as on a plain screen. (Xvfb's RandR output has no physical size;
// SDL takes the screen's own from the core protocol when told to leave RandR alone.)
TEST(Screens, TheSetupDialogScalesWithTheScreensDensity)
{
    struct Case {
        const char* dpi;
        const char* size;
    };
    const Case cases[] = {{"96", "441x353"}, {"192", "882x705"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        PrivateXServer x;
        ASSERT_TRUE(x.Start({"--dpi", c.dpi, "1920x1080x24"})) << "Xvfb could not start";
        ChildProcess kaplo;
        ASSERT_TRUE(kaplo.Start(Kaplo({"--no-sound"}), {"DISPLAY=" + x.Display(), "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                                        "SDL_VIDEO_X11_XRANDR=0"}));
        std::string size;
        ASSERT_TRUE(WaitFor(kaplo, [&] { return !(size = WindowSizeOn(x.Display(), "kaplo")).empty(); })) << kaplo.Err();
        EXPECT_EQ(size, c.size);
        kill(kaplo.Pid(), SIGTERM);
        ASSERT_TRUE(kaplo.WaitExit(kLimitMs).has_value());
    }
}
