// The studio driven through its control channel, headless: a seek lands on exactly
// the frame `kaplo --headless --start T` draws first; pause, step and play hold or
// advance the position; commands that need --studio are refused in a plain run.
#include "authoring/KGL_TimelineSave.h"
#include "engine/KGL_Timeline.h"
#include "platform/KGL_DerivedPlace.h"
#include "platform/KGL_Png.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"
#include "tests/support/KGL_TestWindow.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {
constexpr int kAnswerLimitMs = 180000;  // a busy machine may take long; the answer line is the event

// The step a lone mark written at `time` fires on: the compiler's position for it and the
// engine's rule (the first step whose position, (k - 1) x 7,056, is above the mark's).
int StepFiring(const std::string& time)
{
    const TimelineResult compiled = CompileTimeline(time + " white-flash\n");
    return compiled.marks.empty() ? -1 : static_cast<int>(compiled.marks[0].time / 7056 + 2);
}

// The music time of a step.
double TimeOfStep(int step)
{
    return (step - 1) * 0.04;
}

class StudioSession {
public:
    // Starts kaplo with a control pipe and the given options (under `prefix`, a program that runs
    // the rest of its command line, and with `env`'s "NAME=value" settings).
    bool Start(std::vector<std::string> options, const std::string& name, std::vector<std::string> prefix = {},
               const std::vector<std::string>& env = {})
    {
        pipePath = TempPath(name + ".pipe");
        fs::remove(pipePath);
        if (mkfifo(pipePath.c_str(), 0600) != 0)
            return false;
        std::vector<std::string> args = std::move(prefix);
        args.insert(args.end(), {BinPath("kaplo"), "--control", pipePath});
        args.insert(args.end(), options.begin(), options.end());
        if (!kaplo.Start(args, env))
            return false;
        writer = open(pipePath.c_str(), O_WRONLY);  // waits until kaplo opened its end
        return writer >= 0;
    }
    ~StudioSession()
    {
        if (writer >= 0)
            close(writer);
    }
    // Sends one command and waits for its answer line.
    std::string Send(const std::string& command)
    {
        const std::string line = command + "\n";
        if (write(writer, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return "<write failed>";
        const size_t wanted = answered + 1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<std::string> lines = AnswerLines();
            if (lines.size() >= wanted) {
                answered = wanted;
                return lines[wanted - 1];
            }
            if (!kaplo.Running())
                return "<kaplo ended: " + kaplo.Err() + ">";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "<no answer>";
    }
    // Writes bytes as they are (no newline added); false when the pipe would not take them.
    bool WriteRaw(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(writer, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Waits until `count` answers have come since the start (or the limit); every answer so far.
    std::vector<std::string> WaitForAnswers(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
        std::vector<std::string> lines = AnswerLines();
        while (lines.size() < count && kaplo.Running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lines = AnswerLines();
        }
        answered = std::max(answered, std::min(lines.size(), count));
        return lines;
    }
    // The writer goes away and a new one opens the pipe, as one tool after another.
    bool ReopenWriter()
    {
        CloseWriter();
        return OpenWriter();
    }
    void CloseWriter()
    {
        if (writer >= 0)
            close(writer);
        writer = -1;
    }
    bool OpenWriter()
    {
        writer = open(pipePath.c_str(), O_WRONLY);
        return writer >= 0;
    }
    const std::string& PipePath() const { return pipePath; }
    ChildProcess kaplo;

private:
    // Complete lines beginning "ok" or "error" (the trace lines of --trace are not answers).
    std::vector<std::string> AnswerLines()
    {
        std::vector<std::string> answers;
        const std::string out = kaplo.Out();
        const std::string complete = out.substr(0, out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
        for (const std::string& line : OutputLines(complete))
            if (line.rfind("ok", 0) == 0 || line.rfind("error", 0) == 0)
                answers.push_back(line);
        return answers;
    }

    std::string pipePath;
    int writer = -1;
    size_t answered = 0;
};

// The first frame a headless run draws when started at `seconds`.
std::vector<uint8_t> HeadlessFirstFrame(double seconds, const std::vector<std::string>& extra = {})
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    const std::string dir = TempPath(std::string("first-frame-") + text + (extra.empty() ? "" : "-x"));
    fs::remove_all(dir);
    const long long firstStep = static_cast<long long>(std::ceil(seconds * 25.0 - 1e-9)) + 1;
    std::vector<std::string> args{BinPath("kaplo"), "--headless", "--data", BuildPath("production"), "--resolution",
                                  "320x240", "--start", text, "--steps", std::to_string(firstStep),
                                  "--frames", dir};
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessResult r = RunProcess(args, kAnswerLimitMs);
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        ReadPngRGB(entry.path().c_str(), rgb, w, h);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(w, 320);
    return rgb;
}

std::vector<uint8_t> Screenshot(StudioSession& studio, const std::string& name)
{
    const std::string path = TempPath(name + ".png");
    fs::remove(path);
    EXPECT_EQ(studio.Send("screenshot " + path), "ok");
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(ReadPngRGB(path.c_str(), rgb, w, h)) << path;
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    return rgb;
}

std::vector<std::string> HeadlessStudio(std::vector<std::string> extra = {})
{
    std::vector<std::string> options{"--headless", "--studio", "--data", BuildPath("production"), "--resolution", "320x240"};
    options.insert(options.end(), extra.begin(), extra.end());
    return options;
}
} // namespace

TEST(Studio, ASeekDrawsTheFrameAHeadlessRunStartedThereDrawsFirst)
{
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio(), "seek"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    // Forwards and backwards, across the scene switches (day at 56 s, sad at 96 s, drim at 120 s)
    // and onto the end of the music.
    for (double seconds : {56.02, 30.5, 96.0, 121.7, 0.0, 159.98, 160.0, 57.3}) {
        SCOPED_TRACE(seconds);
        char command[64];
        std::snprintf(command, sizeof command, "seek %.3f", seconds);
        const std::string landed = studio.Send(command);
        ASSERT_EQ(landed.rfind("ok step ", 0), 0u) << landed;
        const std::string status = studio.Send("status");
        EXPECT_EQ(StatusValue(landed, "step"), StatusValue(status, "step")) << landed;
        EXPECT_EQ(StatusValue(landed, "pos"), StatusValue(status, "pos")) << landed;
        EXPECT_EQ(StatusValue(status, "step"), static_cast<long long>(std::ceil(seconds * 25.0 - 1e-9)) + 1) << status;
        EXPECT_EQ(StatusValue(status, "paused"), 1) << status;
        EXPECT_TRUE(Screenshot(studio, "seek") == HeadlessFirstFrame(seconds)) << "the frames differ";
    }
    EXPECT_EQ(studio.Send("quit"), "ok");
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}

TEST(Studio, ASeekOntoTheLoopRestartDrawsWhatAHeadlessLoopRunDraws)
{
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--loop"}), "loop"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    ASSERT_EQ(studio.Send("seek 160").rfind("ok step", 0), 0u);
    EXPECT_TRUE(Screenshot(studio, "loop") == HeadlessFirstFrame(160.0, {"--loop"})) << "the frames differ";
    // Past the restart the production runs from its first mark again.
    ASSERT_EQ(studio.Send("step").rfind("ok step 4002 ", 0), 0u);
    const std::string status = studio.Send("status");
    EXPECT_EQ(StatusValue(status, "step"), 4002) << status;
    EXPECT_EQ(StatusValue(status, "pos"), 7056) << status;
    EXPECT_EQ(StatusValue(status, "ended"), 0) << status;
    EXPECT_EQ(studio.Send("quit"), "ok");
}

TEST(Studio, PauseHoldsStepAdvancesByOneAndPlayMovesOn)
{
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio(), "pause"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    ASSERT_EQ(studio.Send("seek 10"), "ok step 251 pos 1764000 paused 1 time 10.000");
    const std::string held = studio.Send("status");
    EXPECT_EQ(StatusValue(held, "step"), 251) << held;
    EXPECT_EQ(StatusValue(held, "pos"), 250 * 7056) << held;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Everything held but the heap, which the studio's background work (the waveform, the
    // music's analysis) may move meanwhile.
    const auto withoutHeap = [](std::string status) {
        const size_t at = status.find(" heap_kb ");
        if (at != std::string::npos)
            status.erase(at, status.find(' ', at + 9) - at);
        return status;
    };
    EXPECT_EQ(withoutHeap(studio.Send("status")), withoutHeap(held));
    ASSERT_EQ(studio.Send("step").rfind("ok step 252 pos 1771056 paused 1 ", 0), 0u);
    const std::string stepped = studio.Send("status");
    EXPECT_EQ(StatusValue(stepped, "step"), 252) << stepped;
    EXPECT_EQ(StatusValue(stepped, "pos"), 251 * 7056) << stepped;
    EXPECT_EQ(StatusValue(stepped, "paused"), 1) << stepped;
    EXPECT_NE(studio.Send("step 2").rfind("error", 0), std::string::npos);
    ASSERT_EQ(studio.Send("play"), "ok");
    EXPECT_EQ(studio.Send("step").rfind("error", 0), 0u);  // step only while paused
    std::string moving;
    for (int i = 0; i < 3000 && StatusValue(moving, "step") <= 253; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        moving = studio.Send("status");
    }
    EXPECT_GT(StatusValue(moving, "step"), 253) << moving;
    EXPECT_EQ(StatusValue(moving, "pos"), (StatusValue(moving, "step") - 1) * 7056) << moving;
    EXPECT_EQ(StatusValue(moving, "paused"), 0) << moving;
    EXPECT_EQ(studio.Send("quit"), "ok");
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}

TEST(Studio, BadCommandsAreAnsweredWithAnErrorAndThePlayerGoesOn)
{
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio(), "bad"));
    for (const char* line : {"jump 3", "seek", "seek 0x10", "seek 4.5.6", "overlay maybe",
                             "screenshot /nonexistent/dir/a.png"})
        EXPECT_EQ(studio.Send(line).rfind("error ", 0), 0u) << line;
    EXPECT_EQ(studio.Send("status").rfind("ok step ", 0), 0u);
    EXPECT_EQ(studio.Send("quit"), "ok");
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}

TEST(Studio, APlainRunWithAControlChannelRefusesSeekAndReload)
{
    StudioSession plain;
    ASSERT_TRUE(plain.Start({"--headless", "--data", BuildPath("production"), "--resolution", "64x48"}, "plain"));
    EXPECT_EQ(plain.Send("seek 10"), "error seek needs --studio");
    EXPECT_EQ(plain.Send("reload"), "error reload needs --studio");
    EXPECT_EQ(plain.Send("pause"), "ok");
    EXPECT_EQ(plain.Send("mark next"), "error mark needs --studio");
    // The run steps on its own until the pause arrives (on a busy machine, a few steps in).
    const long long held = StatusValue(plain.Send("status"), "step");
    ASSERT_GE(held, 1);
    EXPECT_EQ(plain.Send("step").rfind("ok step " + std::to_string(held + 1) + " ", 0), 0u);
    EXPECT_EQ(StatusValue(plain.Send("status"), "paused"), 1);
    EXPECT_EQ(plain.Send("quit"), "ok");
    EXPECT_EQ(plain.kaplo.WaitExit(kAnswerLimitMs), 0);
}

// ---- the studio in a window on a private X server: its keys and its timeline strip ----

namespace {
std::string StudioWindow(ChildProcess& kaplo)
{
    for (int i = 0; i < 600 && kaplo.Running(); ++i) {
        ProcessResult r = RunProcess({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(kaplo.Pid())}, 10000);
        std::istringstream ids(r.out);
        std::string id;
        if (std::getline(ids, id) && !id.empty())
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

// One pixel of the window as the screen shows it (overlay included, pointer left out).
Rgb WindowPixel(const std::string& window, int x, int y)
{
    ProcessResult geometry = RunProcess({"xdotool", "getwindowgeometry", "--shell", window}, 10000);
    int left = 0, top = 0;
    std::istringstream lines(geometry.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("X=", 0) == 0)
            left = std::atoi(line.c_str() + 2);
        if (line.rfind("Y=", 0) == 0)
            top = std::atoi(line.c_str() + 2);
    }
    const std::string shot = TempPath("window.png");
    fs::remove(shot);
    RunProcess({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-i",
                std::getenv("DISPLAY"), "-frames:v", "1", shot},
               60000);
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    Rgb pixel;
    if (!ReadPngRGB(shot.c_str(), rgb, w, h) || left + x >= w || top + y >= h)
        return pixel;
    const size_t at = (static_cast<size_t>(top + y) * w + (left + x)) * 3;
    pixel.r = rgb[at];
    pixel.g = rgb[at + 1];
    pixel.b = rgb[at + 2];
    return pixel;
}

void Press(const std::string& window, const std::string& key)
{
    RunProcess({"xdotool", "windowfocus", "--sync", window}, 10000);
    RunProcess({"xdotool", "key", "--clearmodifiers", key}, 10000);
}

// Asks for the status until `holds` is true of it (the key's effect arrived) or the limit.
std::string StatusWhen(StudioSession& studio, const std::function<bool(const std::string&)>& holds)
{
    std::string status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        status = studio.Send("status");
        if (holds(status))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status;
}
} // namespace

TEST(StudioWindow, KeysAndAClickOnTheStripDriveTheStudio)
{
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    StudioSession studio;
    ASSERT_TRUE(studio.Start({"--studio", "--no-sound", "--audio-offset", "40", "--resolution", "400x300", "--data",
                              BuildPath("production")},
                             "keys"));
    ASSERT_EQ(studio.Send("status").rfind("ok step", 0), 0u);
    const std::string window = StudioWindow(studio.kaplo);
    ASSERT_FALSE(window.empty()) << studio.kaplo.Err();

    Press(window, "space");
    std::string s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "paused") == 1; });
    ASSERT_EQ(StatusValue(s, "paused"), 1) << s;
    const long long paused = StatusValue(s, "step");

    Press(window, "Right");  // one second: 25 steps
    s = StatusWhen(studio, [&](const std::string& a) { return StatusValue(a, "step") != paused; });
    EXPECT_EQ(StatusValue(s, "step"), paused + 25) << s;
    Press(window, "bracketleft");
    Press(window, "Next");  // PageDown: ten seconds
    s = StatusWhen(studio, [&](const std::string& a) { return StatusValue(a, "step") == paused + 275; });
    EXPECT_EQ(StatusValue(s, "step"), paused + 275) << s;
    EXPECT_EQ(StatusValue(s, "paused"), 1) << s;
    Press(window, "bracketright");
    s = StatusWhen(studio, [](const std::string& a) { return a.find(" loop ") != std::string::npos; });
    char range[64];
    std::snprintf(range, sizeof range, " loop %.3f-%.3f", (paused + 24) / 25.0, (paused + 274) / 25.0);
    EXPECT_NE(s.find(range), std::string::npos) << s << " wants" << range;

    Press(window, "F5");
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "reloads") == 1; });
    EXPECT_EQ(StatusValue(s, "reloads"), 1) << s;
    EXPECT_EQ(StatusValue(s, "step"), paused + 275) << s;

    Press(window, "Home");
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "step") == 1; });
    EXPECT_EQ(StatusValue(s, "step"), 1) << s;

    // - and = move the pictures against the sound 5 ms a press; --audio-offset gave the start.
    EXPECT_EQ(StatusValue(s, "audio_offset_ms"), 40) << s;
    Press(window, "minus");
    Press(window, "minus");
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "audio_offset_ms") == 30; });
    EXPECT_EQ(StatusValue(s, "audio_offset_ms"), 30) << s;
    for (int press = 0; press < 9; ++press)
        Press(window, "minus");
    Press(window, "equal");
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "audio_offset_ms") == -10; });
    EXPECT_EQ(StatusValue(s, "audio_offset_ms"), -10) << s;

    // The strip runs across the bottom of the window (scaled to its height: 32 pixels high, 4 in
    // from each side; a press below its marks' lane seeks): its middle is 80 s.
    RunProcess({"xdotool", "mousemove", "--window", window, "200", "287"}, 10000);
    RunProcess({"xdotool", "click", "1"}, 10000);  // a real click where the pointer is
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "step") > 1; });
    EXPECT_NEAR(static_cast<double>(StatusValue(s, "step")), 2001.0, 40.0) << s;
    EXPECT_EQ(StatusValue(s, "paused"), 1) << s;
    // The overlay is drawn over the window after that seek: the play head sits in the middle of the strip.
    Rgb head = WindowPixel(window, 200, 287);
    EXPECT_GT(head.r, 200);
    EXPECT_LT(head.g, 110);
    EXPECT_LT(head.b, 110);
    // The overlay drawn over the window is counted apart from the production's frame.
    const std::string drawn = studio.Send("status");
    const size_t overlayCost = drawn.find(" overlay_ms ");
    ASSERT_NE(overlayCost, std::string::npos) << drawn;
    EXPECT_GT(std::strtod(drawn.c_str() + overlayCost + 12, nullptr), 0.0) << drawn;
    EXPECT_NE(drawn.find(" draw_ms "), std::string::npos) << drawn;

    // A drag along the strip scrubs: the position follows the pointer while the button is held.
    RunProcess({"xdotool", "mousedown", "1"}, 10000);
    RunProcess({"xdotool", "mousemove", "--window", window, "296", "287"}, 10000);  // 3/4 of the strip: 120 s
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "step") > 2800; });
    EXPECT_NEAR(static_cast<double>(StatusValue(s, "step")), 3001.0, 40.0) << s;
    RunProcess({"xdotool", "mousemove", "--window", window, "104", "287"}, 10000);  // 1/4: 40 s
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "step") < 1200; });
    EXPECT_NEAR(static_cast<double>(StatusValue(s, "step")), 1001.0, 40.0) << s;
    RunProcess({"xdotool", "mouseup", "1"}, 10000);

    // F1 shows the table of commands over the picture; an offset tuned here is printed at the end.
    Press(window, "F1");

    Press(window, "space");
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "paused") == 0; });
    EXPECT_EQ(StatusValue(s, "paused"), 0) << s;

    Press(window, "Escape");
    std::optional<int> status = studio.kaplo.WaitExit(kAnswerLimitMs);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << studio.kaplo.Err();
    EXPECT_NE(studio.kaplo.Out().find("audio offset -10 ms: play with --audio-offset -10"), std::string::npos)
        << studio.kaplo.Out();
}

namespace {
// The play head as a screenshot of a display shows it: the columns of its red bar, the rows of
// the tallest of them, the rows left below it to the screen's bottom, and where across the screen
// it stands (a share of the width; all 0 when none shows).
struct PlayHeadSpan {
    int width = 0, height = 0, below = 0;
    double across = 0.0;
};

PlayHeadSpan PlayHeadOn(const std::string& display, const std::string& shot)
{
    PlayHeadSpan span;
    fs::remove(shot);
    RunProcess({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-i", display, "-frames:v",
                "1", shot},
               60000);
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    if (!ReadPngRGB(shot.c_str(), rgb, w, h))
        return span;
    // The head's own red (255, 60, 60), drawn opaque; no mark's colour is within a few steps of it.
    const auto head = [&](int x, int y) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        return p[0] >= 250 && std::abs(p[1] - 60) <= 4 && std::abs(p[2] - 60) <= 4;
    };
    std::vector<int> run(w, 0), bottom(w, 0);
    for (int x = 0; x < w; ++x) {
        for (int y = 0, length = 0; y < h; ++y) {
            length = head(x, y) ? length + 1 : 0;
            if (length > run[x]) {
                run[x] = length;
                bottom[x] = y;
            }
        }
    }
    span.height = *std::max_element(run.begin(), run.end());
    if (span.height == 0)
        return span;
    for (int x = 0; x < w; ++x) {
        if (run[x] == span.height) {
            ++span.width;
            span.below = h - 1 - bottom[x];
            span.across += (x + 0.5) / w;
        }
    }
    span.across /= span.width;
    return span;
}
} // namespace

// The overlay is laid out in points of 96 dpi: on a screen of twice that density everything in it
// is drawn twice as large, here the play head on the strip: twice as wide, twice as tall, twice
// as far from the window's bottom (the strip's own frame takes a point off each end of the head).
// A 300-pixel-high window keeps the overlay at its smallest scale at both densities, so the
// density alone makes the difference. (Xvfb's RandR output has no physical size; SDL takes the
// screen's own from the core protocol when told to leave RandR be.)
TEST(StudioWindow, TheOverlayIsDrawnTwiceAsLargeOnAScreenOfTwiceTheDensity)
{
    struct Case {
        const char* dpi;
        PlayHeadSpan head;
    };
    const Case cases[] = {{"96", {3, 30, 5}}, {"192", {6, 60, 10}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dpi) + " dpi");
        // A screen just the window's size: the window lies at its corner, the screenshot is the window.
        PrivateXServer x;
        ASSERT_TRUE(x.Start({"--dpi", c.dpi, "400x300x24"})) << "Xvfb could not start";
        StudioSession studio;
        ASSERT_TRUE(studio.Start({"--studio", "--no-sound", "--resolution", "400x300", "--data", BuildPath("production")},
                                 std::string("density-") + c.dpi, {},
                                 {"DISPLAY=" + x.Display(), "DBUS_SESSION_BUS_ADDRESS=disabled:", "SDL_VIDEO_X11_XRANDR=0"}));
        ASSERT_EQ(studio.Send("pause"), "ok") << studio.kaplo.Err();
        ASSERT_EQ(studio.Send("seek 80").rfind("ok", 0), 0u);  // the middle of the song: the head mid-strip
        const std::string shot = TempPath(std::string("density-") + c.dpi + ".png");
        PlayHeadSpan head;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
        // Drawn once the seek's frame is on the screen: the head in the middle of the strip.
        while (std::abs((head = PlayHeadOn(x.Display(), shot)).across - 0.5) > 0.02 && studio.kaplo.Running() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(head.width, c.head.width);
        EXPECT_EQ(head.height, c.head.height);
        EXPECT_EQ(head.below, c.head.below);
        EXPECT_EQ(studio.Send("quit"), "ok");
        EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
    }
}

// ---- reload: the files the production read are watched ----

namespace {
std::string CopyOfProduction(const std::string& name)
{
    const std::string copy = TempPath(name);
    fs::remove_all(copy);
    fs::copy(BuildPath("production"), copy, fs::copy_options::recursive);
    return copy;
}

std::vector<uint8_t> FirstFrameOf(const std::string& data, double seconds, const std::string& name)
{
    const std::string dir = TempPath(name);
    fs::remove_all(dir);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    const long long firstStep = static_cast<long long>(std::ceil(seconds * 25.0 - 1e-9)) + 1;
    ProcessResult r = RunProcess({BinPath("kaplo"), "--headless", "--data", data, "--resolution", "320x240", "--start",
                                  text, "--steps", std::to_string(firstStep), "--frames", dir},
                                 kAnswerLimitMs);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        ReadPngRGB(entry.path().c_str(), rgb, w, h);
    return rgb;
}
} // namespace

TEST(StudioReload, ARemovedSceneEmptiesItAndItsReturnIsPickedUpAtTheSamePosition)
{
    const std::string data = CopyOfProduction("reload-data");
    const std::string scene = data + "/escena/day.k3d";
    const std::string aside = TempPath("day.k3d.aside");
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--data", data}), "reload"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    ASSERT_EQ(studio.Send("seek 70").rfind("ok step 1751 ", 0), 0u);
    const std::vector<uint8_t> withDay = Screenshot(studio, "reload-with");
    const long long texturesWithDay = StatusValue(studio.Send("status"), "textures");
    EXPECT_GT(texturesWithDay, 0);

    fs::rename(scene, aside);
    std::string s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "reloads") >= 1; });
    EXPECT_EQ(StatusValue(s, "reloads"), 1) << s;
    EXPECT_EQ(StatusValue(s, "step"), 1751) << s;
    EXPECT_EQ(StatusValue(s, "paused"), 1) << s;
    const std::vector<uint8_t> withoutDay = Screenshot(studio, "reload-without");
    EXPECT_FALSE(withoutDay == withDay);
    EXPECT_TRUE(withoutDay == FirstFrameOf(data, 70.0, "reload-missing-frames")) << "not the frame without day";
    EXPECT_NE(studio.kaplo.Err().find("day.k3d"), std::string::npos) << studio.kaplo.Err();

    fs::rename(aside, scene);
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "reloads") >= 2; });
    EXPECT_EQ(StatusValue(s, "reloads"), 2) << s;
    EXPECT_EQ(StatusValue(s, "step"), 1751) << s;
    EXPECT_TRUE(Screenshot(studio, "reload-back") == withDay) << "day did not come back";
    EXPECT_EQ(StatusValue(s, "textures"), texturesWithDay) << "a reload kept or lost texture names: " << s;

    // The reload command reads everything again and stays where it was.
    ASSERT_EQ(studio.Send("reload"), "ok");
    s = studio.Send("status");
    EXPECT_EQ(StatusValue(s, "reloads"), 3) << s;
    EXPECT_EQ(StatusValue(s, "step"), 1751) << s;
    EXPECT_EQ(StatusValue(s, "textures"), texturesWithDay) << s;
    EXPECT_EQ(studio.Send("quit"), "ok");
}

TEST(StudioReload, ATimelineTextIsCompiledWatchedAndADamagedOneKeepsTheLastGoodMarks)
{
    std::vector<uint8_t> original;
    {
        std::ifstream in(SourcePath("tools/content/timeline.txt"), std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(original.empty());
    const std::string text = TempPath("studio-timeline.txt");
    auto writeText = [&](const std::string& extra) {
        const std::string next = text + ".new";
        std::ofstream out(next, std::ios::binary);
        out.write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
        out << extra;
        out.close();
        fs::rename(next, text);  // as an editor saves
    };
    writeText("");
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--timeline", text}), "timeline"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    ASSERT_EQ(studio.Send("seek 30").rfind("ok step 751 ", 0), 0u);
    std::string s = studio.Send("status");
    const long long marks = StatusValue(s, "marks");
    EXPECT_GT(marks, 10) << s;
    const std::vector<uint8_t> before = Screenshot(studio, "timeline-before");
    EXPECT_TRUE(before == HeadlessFirstFrame(30.0)) << "the text compiles to the production's own marks";

    writeText("\n79.1 no-such-event\n");
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "reloads") >= 1; });
    EXPECT_EQ(StatusValue(s, "marks"), marks) << s;
    EXPECT_EQ(StatusValue(s, "step"), 751) << s;
    EXPECT_TRUE(Screenshot(studio, "timeline-damaged") == before);
    const std::string err = studio.kaplo.Err();
    EXPECT_NE(err.find("studio-timeline.txt: line "), std::string::npos) << err;
    EXPECT_NE(err.find("no-such-event"), std::string::npos) << err;

    writeText("\n79.1 white-flash\n");
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "reloads") >= 2; });
    EXPECT_EQ(StatusValue(s, "marks"), marks + 1) << s;
    EXPECT_EQ(studio.Send("quit"), "ok");
}

// ---- files caught half-written ----

namespace {
std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Writes `bytes` into path in place (the same file, as a slow copy does), `pieces` pieces with
// `pause` between them; calls `between` after each piece but the last.
void WriteSlowly(const std::string& path, const std::vector<char>& bytes, int pieces, std::chrono::milliseconds pause,
                 const std::function<void(int)>& between = {})
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const size_t piece = bytes.size() / static_cast<size_t>(pieces) + 1;
    for (int i = 0; i < pieces; ++i) {
        const size_t from = std::min(bytes.size(), piece * static_cast<size_t>(i));
        const size_t to = std::min(bytes.size(), from + piece);
        out.write(bytes.data() + from, static_cast<std::streamsize>(to - from));
        out.flush();
        if (i + 1 < pieces) {
            if (between)
                between(i);
            std::this_thread::sleep_for(pause);
        }
    }
}
} // namespace

TEST(StudioReload, ASceneWrittenSlowlyKeepsItsLastGoodVersionUntilItIsWhole)
{
    const std::string data = CopyOfProduction("slow-scene-data");
    const std::string scene = data + "/escena/day.k3d";
    const std::vector<char> whole = FileBytes(scene);
    ASSERT_GT(whole.size(), 1000u);
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--data", data}), "slow-scene"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    ASSERT_EQ(studio.Send("seek 70").rfind("ok step 1751 ", 0), 0u);
    const std::vector<uint8_t> withDay = Screenshot(studio, "slow-with");

    // The first piece stays long enough to be loaded: its message shows, the last good scene plays on.
    WriteSlowly(scene, whole, 3, std::chrono::milliseconds(50), [&](int piece) {
        if (piece != 0)
            return;
        const std::string s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "messages") >= 1; });
        EXPECT_GE(StatusValue(s, "messages"), 1) << s;
        EXPECT_EQ(StatusValue(s, "step"), 1751) << s;
        EXPECT_TRUE(Screenshot(studio, "slow-half") == withDay) << "the half-written scene replaced the good one";
    });
    const std::string s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "messages") == 0; });
    EXPECT_EQ(StatusValue(s, "messages"), 0) << s;
    EXPECT_EQ(StatusValue(s, "step"), 1751) << s;
    EXPECT_TRUE(Screenshot(studio, "slow-whole") == withDay);
    EXPECT_NE(studio.kaplo.Err().find("day.k3d"), std::string::npos) << studio.kaplo.Err();

    // The reload command names the file that does not load.
    std::ofstream(scene, std::ios::binary | std::ios::trunc).write(whole.data(), 100);
    const std::string answer = studio.Send("reload");
    EXPECT_EQ(answer.rfind("error reload: escena/day.k3d: ", 0), 0u) << answer;
    EXPECT_TRUE(Screenshot(studio, "slow-damaged") == withDay);
    EXPECT_EQ(studio.Send("quit"), "ok");
}

TEST(StudioReload, ATimelineTextWrittenSlowlyInPiecesKeepsItsMarksUntilItIsWhole)
{
    const std::vector<char> original = FileBytes(SourcePath("tools/content/timeline.txt"));
    ASSERT_FALSE(original.empty());
    const std::string text = TempPath("slow-timeline.txt");
    std::ofstream(text, std::ios::binary).write(original.data(), static_cast<std::streamsize>(original.size()));
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--timeline", text, "--resolution", "64x48"}), "slow-timeline"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    const long long marks = StatusValue(studio.Send("status"), "marks");
    ASSERT_GT(marks, 10);
    // Pieces that end inside an event's name ("white-"), as a slow copy leaves the file: each
    // is loaded (the reloads count it) and refused, and the good marks play on.
    const std::string whole = std::string(original.begin(), original.end()) + "\n79.1 white-flash\n";
    std::vector<size_t> cuts;
    for (size_t at = whole.find('-'); at != std::string::npos && cuts.size() < 3; at = whole.find('-', at + 1)) {
        const size_t lineStart = whole.rfind('\n', at) == std::string::npos ? 0 : whole.rfind('\n', at) + 1;
        const bool commented = whole.find('#', lineStart) < at;
        if (!commented && at > 0 && std::isalpha(static_cast<unsigned char>(whole[at - 1])) &&
            (cuts.empty() || at > cuts.back() + whole.size() / 8))
            cuts.push_back(at + 1);
    }
    ASSERT_EQ(cuts.size(), 3u);
    cuts.push_back(whole.size());
    {
        std::ofstream out(text, std::ios::binary | std::ios::trunc);
        size_t from = 0;
        for (size_t cut : cuts) {
            out.write(whole.data() + from, static_cast<std::streamsize>(cut - from));
            out.flush();
            from = cut;
            if (cut == whole.size())
                break;
            const long long before = StatusValue(studio.Send("status"), "reloads");
            const std::string s =
                StatusWhen(studio, [&](const std::string& a) { return StatusValue(a, "reloads") > before; });
            EXPECT_EQ(StatusValue(s, "marks"), marks) << "a half-written text played: " << s;
            EXPECT_GE(StatusValue(s, "messages"), 1) << s;
        }
    }
    std::string s = StatusWhen(studio, [&](const std::string& a) { return StatusValue(a, "marks") == marks + 1; });
    EXPECT_EQ(StatusValue(s, "marks"), marks + 1) << s;
    EXPECT_EQ(StatusValue(s, "messages"), 0) << s;
    // A text with no mark at all is warned about, and the marks before it play on.
    std::ofstream(text, std::ios::binary | std::ios::trunc) << "# nothing yet\n";
    s = StatusWhen(studio, [&](const std::string& a) { return StatusValue(a, "messages") >= 1; });
    EXPECT_EQ(StatusValue(s, "marks"), marks + 1) << s;
    EXPECT_NE(studio.kaplo.Err().find("the timeline has no marks"), std::string::npos) << studio.kaplo.Err();
    EXPECT_EQ(studio.Send("quit"), "ok");
}

// ---- the control channel under odd input ----

TEST(StudioControl, AnUnfinishedLastLineAtTheEndOfInputIsOneCommand)
{
    const std::string script = "printf 'pause\nstatus' | '" + BinPath("kaplo") +
                               "' --headless --studio --control - --resolution 64x48 --data '" + BuildPath("production") + "'";
    ProcessResult r = RunProcess({"sh", "-c", script}, kAnswerLimitMs);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = OutputLines(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], "ok");
    EXPECT_EQ(lines[1].rfind("ok step 1 ", 0), 0u) << lines[1];
}

TEST(StudioControl, ALongLineANulAndBinaryBytesAreOneErrorEachAndNothingElseMoves)
{
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--resolution", "64x48"}), "odd-lines"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    // A megabyte in one line, then a line of 4,102 bytes written in two pieces, then a NUL.
    ASSERT_TRUE(studio.WriteRaw("seek " + std::string(1 << 20, '9') + "\n"));
    ASSERT_TRUE(studio.WriteRaw("seek 1" + std::string(4090, '0')));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(studio.WriteRaw("00000\n"));
    ASSERT_TRUE(studio.WriteRaw(std::string("seek 5\0junk\n", 12)));
    ASSERT_TRUE(studio.WriteRaw("\x01\xff\xfe\x80\n"));
    const std::vector<std::string> answers = studio.WaitForAnswers(5);
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_NE(answers[1].find("error the line is longer than 4096 bytes"), std::string::npos) << answers[1];
    EXPECT_NE(answers[2].find("error the line is longer than 4096 bytes"), std::string::npos) << answers[2];
    EXPECT_NE(answers[3].find("error the line holds a NUL byte"), std::string::npos) << answers[3];
    EXPECT_EQ(answers[4], "error unknown command \"\\x01\\xff\\xfe\\x80\"") << answers[4];
    const std::string status = studio.Send("status");
    EXPECT_EQ(StatusValue(status, "step"), 1) << status;
    EXPECT_EQ(studio.Send("quit"), "ok");
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}

TEST(StudioControl, ANewWriterIsHeardAndAnswersAlsoGoToThePipeBesideIt)
{
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--resolution", "64x48"}), "reopen"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    ASSERT_TRUE(studio.ReopenWriter());
    ASSERT_EQ(studio.Send("seek 2").rfind("ok step 51 ", 0), 0u);
    ASSERT_TRUE(studio.ReopenWriter());
    // The tool reads its answers from PIPE.out.
    const int answers = open((studio.PipePath() + ".out").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(answers, 0);
    std::string drained;
    char buffer[4096];
    for (ssize_t n; (n = read(answers, buffer, sizeof buffer)) > 0;)
        drained.append(buffer, static_cast<size_t>(n));
    EXPECT_NE(drained.find("ok step 51 "), std::string::npos) << drained;
    const std::string status = studio.Send("status");
    EXPECT_EQ(StatusValue(status, "step"), 51) << status;
    std::string fromPipe;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
    while (fromPipe.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = read(answers, buffer, sizeof buffer);
        if (n > 0)
            fromPipe.append(buffer, static_cast<size_t>(n));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(answers);
    EXPECT_EQ(fromPipe, status + "\n");
    EXPECT_EQ(studio.Send("quit"), "ok");
}

// A writer that goes away in the middle of a line: that line is answered with an error, and the
// next writer's first line is its own, not the end of the one cut off ("see" + "k 2" is no seek).
// (A writer that opens the pipe before kaplo has seen the last one go shares its bytes: a pipe
// keeps no mark of who wrote what.)
TEST(StudioControl, ALineItsWriterLeftUnfinishedIsAnsweredWithAnErrorNotJoinedToTheNext)
{
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--resolution", "64x48"}), "cutoff"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    const long long held = StatusValue(studio.Send("status"), "step");
    ASSERT_TRUE(studio.WriteRaw("see"));
    studio.CloseWriter();
    const std::vector<std::string> answers = studio.WaitForAnswers(3);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], "error the line was cut off: its writer closed the pipe before its newline");
    ASSERT_TRUE(studio.OpenWriter());
    EXPECT_EQ(studio.Send("k 2").rfind("error", 0), 0u);
    EXPECT_EQ(StatusValue(studio.Send("status"), "step"), held) << "no seek was made";
    EXPECT_EQ(studio.Send("quit"), "ok");
}

TEST(StudioControl, AFloodOfCommandsIsAnsweredInOrderOneAnswerEach)
{
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--resolution", "64x48"}), "flood"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    constexpr int kSeeks = 3000;
    std::string flood;
    for (int i = 0; i < kSeeks; ++i)
        flood += i % 3 == 2 ? "pause\n" : "seek " + std::to_string(i % 100) + "\n";
    flood += "status\nquit\n";
    std::thread writer([&] { studio.WriteRaw(flood); });
    const std::vector<std::string> answers = studio.WaitForAnswers(kSeeks + 3);
    writer.join();
    ASSERT_EQ(answers.size(), static_cast<size_t>(kSeeks + 3));
    for (int i = 0; i < kSeeks; ++i) {
        const std::string& answer = answers[static_cast<size_t>(i) + 1];
        if (i % 3 == 2) {
            ASSERT_EQ(answer, "ok") << i;
            continue;
        }
        ASSERT_EQ(StatusValue(answer, "step"), static_cast<long long>(i % 100) * 25 + 1) << i << ": " << answer;
    }
    EXPECT_EQ(StatusValue(answers[kSeeks + 1], "step"), ((kSeeks - 2) % 100) * 25 + 1) << answers[kSeeks + 1];
    EXPECT_EQ(answers[kSeeks + 2], "ok");
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}

TEST(StudioControl, ASeekWithoutMusicIsClampedAndThePositionNeverWraps)
{
    const std::string data = TempPath("no-music");
    fs::remove_all(data);
    fs::copy(BuildPath("production"), data, fs::copy_options::recursive);
    fs::remove(data + "/escena/TRK-KAPLO.mp3");
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--resolution", "64x48", "--data", data}), "no-music"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    const std::string landed = studio.Send("seek 86400");
    ASSERT_EQ(landed.rfind("ok step ", 0), 0u) << landed;
    const long long step = StatusValue(landed, "step");
    const long long position = StatusValue(landed, "pos");
    EXPECT_EQ(position, (step - 1) * 7056) << landed;
    EXPECT_GT(position, 4000000000LL) << landed;
    EXPECT_LE(position, 4294967295LL) << landed;
    const std::string status = studio.Send("status");
    EXPECT_EQ(StatusValue(status, "pos"), position) << status;
    EXPECT_EQ(studio.Send("quit"), "ok");
}

TEST(StudioControl, EveryCommandOfTheTableRunsThroughTheControlChannel)
{
    const std::string shot = TempPath("table-shot.png");
    // A line for each row of `help`; a row missing here fails the test, so a new command gets a line.
    const std::map<std::string, std::string> lines = {
        {"pause", "pause"},           {"play", "play"},       {"toggle", "toggle"},
        {"step", "step"},             {"seek", "seek 12.5"},  {"mark", "mark add 12 white-flash"},
        {"marks", "marks"},           {"undo", "undo"},       {"redo", "redo"},
        {"snap", "snap 2"},           {"tap", "tap camera-1"}, {"record", "record on"}, {"clip", "clip copy"},
        {"pick", "pick flash"},       {"save", "save " + TempPath("table-timeline.txt")}, {"panel", "panel on"},
        {"loop", "loop 20 21"},       {"offset", "offset 20"}, {"nudge", "nudge -5"},
        {"reload", "reload"},         {"overlay", "overlay off"}, {"messages", "messages"},
        {"help", "help"},             {"status", "status"},   {"screenshot", "screenshot " + shot},
        {"analyze", "analyze"},       {"metronome", "metronome on"}, {"downbeat", "downbeat +10"},
        {"tempo", "tempo +0.5"},      {"tap-tempo", "tap-tempo"},
        {"quit", "quit"},
    };
    StudioSession studio;
    // On a copy: `analyze` keeps the analysis beside the song, which the build's production must not hold.
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--resolution", "64x48", "--data", CopyOfProduction("table-data")}), "table"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    const std::string help = studio.Send("help");
    ASSERT_EQ(help.rfind("ok ", 0), 0u) << help;
    std::vector<std::string> names;
    std::istringstream rows(help.substr(3));
    for (std::string row; std::getline(rows, row, ';');) {
        std::istringstream words(row);
        std::string name;
        words >> name;
        names.push_back(name);
    }
    ASSERT_EQ(names.back(), "quit");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(lines.count(name), 1u) << "no line for " << name;
        if (name == "step")
            studio.Send("pause");
        const std::string answer = studio.Send(lines.at(name));
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << answer;
    }
    EXPECT_EQ(names.size(), lines.size());
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
    EXPECT_NE(studio.kaplo.Out().find("play with --audio-offset 15"), std::string::npos) << studio.kaplo.Out();
}

TEST(StudioControl, TheStudioOpensAtItsStartTime)
{
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--start", "33.3", "--resolution", "320x240"}), "start-at"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    const std::string status = studio.Send("status");
    EXPECT_EQ(StatusValue(status, "step"), 834) << status;  // ceil(33.3 x 25) + 1
    EXPECT_EQ(studio.Send("seek +0"), studio.Send("seek 0:33.300"));
    EXPECT_TRUE(Screenshot(studio, "start-at") == HeadlessFirstFrame(33.3)) << "the frames differ";
    EXPECT_EQ(studio.Send("quit"), "ok");
}

// ---- authoring: marks placed, moved, deleted, undone and saved through the control channel ----

namespace {
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines a `marks` command printed before its "ok".
std::vector<std::string> MarkLines(StudioSession& studio)
{
    const size_t before = studio.kaplo.Out().size();
    EXPECT_EQ(studio.Send("marks"), "ok");
    std::vector<std::string> lines;
    for (const std::string& line : OutputLines(studio.kaplo.Out().substr(before)))
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            lines.push_back(line);
    return lines;
}

// The marks kaplo-timeline compiles a text to.
std::string CompiledByTheTool(const std::string& text, const std::string& name)
{
    const std::string out = TempPath(name);
    fs::remove(out);
    ProcessResult r = RunProcess({BinPath("kaplo-timeline"), "compile", text, out}, kAnswerLimitMs);
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadText(out);
}

// The index `marks` gives the mark listed at `time` for `event` ("0:30.000", "white-flash"), or -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& time, const std::string& event)
{
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string index, at, barBeat, name;
        in >> index >> at >> barBeat >> name;
        if (at == time && name == event)
            return std::atoi(index.c_str());
    }
    return -1;
}

// The time of a `marks` line ("3 1:02.500 32.2 camera-1") in seconds.
double SecondsOfListed(const std::string& line)
{
    std::istringstream in(line);
    std::string index, at;
    in >> index >> at;
    const size_t colon = at.find(':');
    return std::atoi(at.substr(0, colon).c_str()) * 60.0 + std::atof(at.substr(colon + 1).c_str());
}

std::string AuthoringCopyOfTimeline(const std::string& name)
{
    const std::string text = TempPath(name);
    fs::remove(text);
    fs::remove(text + ".bak");
    fs::copy_file(SourcePath("tools/content/timeline.txt"), text);
    return text;
}
} // namespace

TEST(StudioAuthoring, EditsSaveTheMarksThatPlayAndEachFrameIsTheOneAHeadlessRunOfTheSavedTextDraws)
{
    const std::string text = AuthoringCopyOfTimeline("author-timeline.txt");
    const std::string original = ReadText(text);
    StudioSession studio;
    // A save without a path writes the production's marks file too: the studio plays a copy.
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--data", CopyOfProduction("author-text-data"), "--timeline", text}),
                             "author"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    const std::vector<std::string> before = MarkLines(studio);
    ASSERT_FALSE(before.empty());

    // Snapped to the beat (120 a minute): 30.1 s lands on 30.0, 45.3 s on 45.5, which the step grid holds as 45.52.
    ASSERT_EQ(studio.Send("snap 1"), "ok snap 1");
    const std::string added = studio.Send("mark add 30.1 white-flash");
    ASSERT_EQ(added.rfind("ok mark ", 0), 0u) << added;
    EXPECT_NE(added.find(" 0:30.000 16.1 white-flash"), std::string::npos) << added;
    EXPECT_EQ(StatusValue(studio.Send("status"), "step"), StepFiring("0:30.000"));  // the step the new mark fires on
    EXPECT_EQ(StatusValue(studio.Send("status"), "unsaved"), 1);
    const int index = IndexOf(MarkLines(studio), "0:30.000", "white-flash");
    ASSERT_GE(index, 0);
    const std::string moved = studio.Send("mark move " + std::to_string(index) + " 45.3");
    EXPECT_NE(moved.find(" 0:45.520 23.4 white-flash"), std::string::npos) << moved;
    const std::vector<uint8_t> afterMove = Screenshot(studio, "author-move");
    const std::string movedText = TempPath("author-moved.txt");
    ASSERT_EQ(studio.Send("save " + movedText).rfind("ok saved ", 0), 0u);
    ASSERT_EQ(studio.Send("mark delete 0").rfind("ok marks ", 0), 0u);
    const std::vector<uint8_t> afterDelete = Screenshot(studio, "author-delete");
    EXPECT_EQ(MarkLines(studio).size(), before.size());
    EXPECT_EQ(studio.Send("quit").rfind("error unsaved edits", 0), 0u);  // asks once

    const std::string saved = TempPath("author-saved.txt");
    fs::remove(saved);
    ASSERT_EQ(studio.Send("save " + saved).rfind("ok saved ", 0), 0u);
    EXPECT_EQ(StatusValue(studio.Send("status"), "unsaved"), 0);
    const std::string savedMarks = ReadText(TempPath("author-saved.bin"));
    EXPECT_FALSE(savedMarks.empty());
    EXPECT_EQ(savedMarks, CompiledByTheTool(saved, "author-tool.bin"));
    EXPECT_NE(savedMarks, CompiledByTheTool(text, "author-original.bin"));

    // The frames right after the edits, and at more times, are those of the saved text.
    const std::vector<std::string> withSaved{"--timeline", saved};
    EXPECT_TRUE(afterMove == HeadlessFirstFrame(TimeOfStep(StepFiring("0:45.520")), {"--timeline", movedText}))
        << "the frame after the move (the step the mark fires on) differs";
    EXPECT_TRUE(afterDelete == HeadlessFirstFrame(SecondsOfListed(before[0]), withSaved))
        << "the frame after the delete differs";
    for (double seconds : {30.0, 45.52, 46.0, 100.0}) {
        SCOPED_TRACE(seconds);
        char command[48];
        std::snprintf(command, sizeof command, "seek %.3f", seconds);
        ASSERT_EQ(studio.Send(command).rfind("ok step", 0), 0u);
        EXPECT_TRUE(Screenshot(studio, "author-seek") == HeadlessFirstFrame(seconds, withSaved)) << "the frames differ";
    }

    // Undone to the start: the original text, comments and blank lines too, and its marks byte for byte.
    for (int edit = 0; edit < 3; ++edit)
        ASSERT_EQ(studio.Send("undo").rfind("ok undo pos ", 0), 0u);
    EXPECT_EQ(studio.Send("undo"), "error nothing to undo");
    const std::string undone = TempPath("author-undone.txt");
    ASSERT_EQ(studio.Send("save " + undone).rfind("ok saved", 0), 0u);
    EXPECT_EQ(ReadText(undone), original);
    EXPECT_EQ(ReadText(TempPath("author-undone.bin")), CompiledByTheTool(text, "author-original.bin"));
    EXPECT_EQ(MarkLines(studio), before);
    // Redone: the edited one again.
    for (int edit = 0; edit < 3; ++edit)
        ASSERT_EQ(studio.Send("redo").rfind("ok redo pos ", 0), 0u);
    EXPECT_EQ(studio.Send("redo"), "error nothing to redo");
    const std::string redone = TempPath("author-redone.txt");
    ASSERT_EQ(studio.Send("save " + redone).rfind("ok saved", 0), 0u);
    EXPECT_EQ(ReadText(redone), ReadText(saved));
    EXPECT_EQ(ReadText(TempPath("author-redone.bin")), savedMarks);

    // Saving onto the --timeline file itself is no change for the watcher to reload.
    ASSERT_EQ(studio.Send("save").rfind("ok saved " + text, 0), 0u);
    EXPECT_EQ(ReadText(text), ReadText(saved));
    EXPECT_EQ(ReadText(text + ".bak"), original);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // several looks of the watcher
    EXPECT_EQ(StatusValue(studio.Send("status"), "reloads"), 0);
    EXPECT_EQ(studio.Send("quit"), "ok");
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}

TEST(StudioAuthoring, TapsLandAtThePositionHeardOnTheGridAndATakeIsOneUndoStep)
{
    const std::string text = AuthoringCopyOfTimeline("tap-timeline.txt");
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--timeline", text}), "tap"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    const size_t count = MarkLines(studio).size();
    struct TapCase {
        const char* snap;
        const char* seek;
        int steps;         // steps on from the seek before the tap
        const char* lands;
    };
    const TapCase cases[] = {
        // A seek between steps shows the next step: 20.5 s is the step at 20.52 s. Half beats at 120 a
        // minute fall between steps half the time: 12.5 s is held as 12.52 s, 12.75 s as 12.76 s. The
        // music lasts a little beyond 160 s, so its last beat takes a mark.
        {"off", "20", 0, "0:20.000"},   {"off", "20.5", 3, "0:20.640"}, {"2", "12.48", 3, "0:12.520"},
        {"2", "12.48", 4, "0:12.760"},  {"4", "1", 1, "0:01.000"},      {"1", "159.9", 0, "2:40.000"},
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(std::string(c.seek) + " +" + std::to_string(c.steps) + " snap " + c.snap);
        ASSERT_EQ(studio.Send(std::string("snap ") + c.snap).rfind("ok snap", 0), 0u);
        ASSERT_EQ(studio.Send(std::string("seek ") + c.seek).rfind("ok step", 0), 0u);
        for (int s = 0; s < c.steps; ++s)
            ASSERT_EQ(studio.Send("step").rfind("ok step", 0), 0u);
        const std::string tapped = studio.Send("tap camera-1");
        EXPECT_NE(tapped.find(std::string(" ") + c.lands + " "), std::string::npos) << tapped;
        EXPECT_GE(IndexOf(MarkLines(studio), c.lands, "camera-1"), 0);
    }
    EXPECT_EQ(MarkLines(studio).size(), count + std::size(cases));

    // Record keys tap their bound events; the take is one undo step.
    EXPECT_EQ(studio.Send("tap key 1").rfind("error record mode is off", 0), 0u);
    ASSERT_EQ(studio.Send("record bind 1 white-flash"), "ok key 1 white-flash");
    ASSERT_EQ(studio.Send("record on"), "ok record on");
    ASSERT_EQ(studio.Send("snap off").rfind("ok", 0), 0u);
    for (const char* at : {"70", "71", "72"}) {
        ASSERT_EQ(studio.Send(std::string("seek ") + at).rfind("ok step", 0), 0u);
        ASSERT_EQ(studio.Send("tap key 1").rfind("ok mark", 0), 0u);
    }
    ASSERT_EQ(studio.Send("record off"), "ok record off");
    const std::vector<std::string> recorded = MarkLines(studio);
    EXPECT_GE(IndexOf(recorded, "1:11.000", "white-flash"), 0);
    ASSERT_EQ(studio.Send("undo").rfind("ok undo", 0), 0u);
    EXPECT_EQ(MarkLines(studio).size(), recorded.size() - 3);
    EXPECT_EQ(IndexOf(MarkLines(studio), "1:11.000", "white-flash"), -1);

    for (const char* bad : {"tap no-such-event", "tap key 0", "record bind 1 nothing", "mark add 10 nothing",
                            "mark move 999999 3", "mark delete x", "mark step +x", "snap 3", "pick zzzzqqq",
                            "save /nonexistent/dir/t.txt"})
        EXPECT_EQ(studio.Send(bad).rfind("error ", 0), 0u) << bad;
    EXPECT_EQ(studio.Send("quit").rfind("error", 0), 0u);
    EXPECT_EQ(studio.Send("quit"), "ok");  // asked once: the second quits
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}

TEST(StudioAuthoring, WithoutATimelineTheMarksFileIsEditedAndSavedBesideTheProduction)
{
    const std::string data = CopyOfProduction("author-data");
    const std::string original = ReadText(data + "/escena/actions.bin");
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--data", data}), "author-bin"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    ASSERT_EQ(studio.Send("pick white-flash"), "ok pick white-flash");
    ASSERT_EQ(studio.Send("seek 33.32").rfind("ok step", 0), 0u);
    ASSERT_EQ(studio.Send("mark insert").rfind("ok mark ", 0), 0u);
    EXPECT_GE(IndexOf(MarkLines(studio), "0:33.320", "white-flash"), 0);
    ASSERT_EQ(studio.Send("save").rfind("ok saved ", 0), 0u);
    EXPECT_EQ(ReadText(data + "/escena/actions.bin.bak"), original);
    const std::string marks = ReadText(data + "/escena/actions.bin");
    EXPECT_NE(marks, original);
    EXPECT_EQ(marks, CompiledByTheTool(data + "/timeline.txt", "author-bin-tool.bin"));
    EXPECT_TRUE(Screenshot(studio, "author-bin") ==
                FirstFrameOf(data, TimeOfStep(StepFiring("0:33.320")), "author-bin-frames"));
    EXPECT_EQ(studio.Send("quit"), "ok");
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}

// ---- where a save goes, and a save that fails ----

namespace {
// A command line's start that runs the rest with `folder` read-only: a bind mount in a user and
// mount namespace of the run's own, so no root is needed (and root cannot write there either).
std::vector<std::string> WithReadOnly(const std::string& folder)
{
    return {"unshare", "-rm", "sh", "-c",
            "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" && exec \"$@\"", folder};
}

bool ReadOnlyFoldersCanBeMade()
{
    const std::string probe = TempPath("read-only-probe");
    fs::create_directories(probe);
    std::vector<std::string> args = WithReadOnly(probe);
    args.insert(args.end(), {"sh", "-c", "! touch \"$0/x\" 2>/dev/null", probe});
    return RunProcess(args, kAnswerLimitMs).status == 0;
}

// The names in a folder that a writer's temporary files or commit records have.
std::vector<std::string> LeftoversIn(const std::string& dir)
{
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".kaplo-tmp-", 0) == 0 || name.rfind(".kaplo-commit.", 0) == 0)
            left.push_back(name);
    }
    return left;
}
} // namespace

// The marks file's folder cannot take the save (the text's can): nothing is written, nothing is
// reloaded, the edits and their undo steps stay unsaved, and quitting still asks.
TEST(StudioSaves, ASaveWhoseMarksCannotBeWrittenLeavesBothFilesAndTheEditsUnsaved)
{
    if (!ReadOnlyFoldersCanBeMade())
        GTEST_SKIP() << "no user namespace for a read-only folder here";
    const std::string text = AuthoringCopyOfTimeline("ro-marks-timeline.txt");
    const std::string original = ReadText(text);
    const std::string data = CopyOfProduction("ro-marks-data");
    const std::string marks = ReadText(data + "/escena/actions.bin");
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--data", data, "--timeline", text}), "ro-marks",
                             WithReadOnly(data + "/escena")));
    ASSERT_EQ(studio.Send("pause"), "ok");
    ASSERT_EQ(studio.Send("mark add 30 white-flash").rfind("ok mark", 0), 0u);
    ASSERT_EQ(studio.Send("mark add 40 white-flash").rfind("ok mark", 0), 0u);
    const std::string refused = studio.Send("save");
    EXPECT_EQ(refused.rfind("error cannot save escena/actions.bin", 0), 0u) << refused;
    EXPECT_NE(refused.find("Read-only file system"), std::string::npos) << refused;
    EXPECT_EQ(ReadText(text), original);
    EXPECT_FALSE(fs::exists(text + ".bak"));
    EXPECT_EQ(ReadText(data + "/escena/actions.bin"), marks);
    EXPECT_TRUE(LeftoversIn(fs::path(text).parent_path().string()).empty());
    std::string status = studio.Send("status");
    EXPECT_EQ(StatusValue(status, "unsaved"), 1) << status;
    EXPECT_EQ(StatusValue(status, "reloads"), 0) << status;
    // One edit undone, one left: still unsaved, and the first quit asks.
    ASSERT_EQ(studio.Send("undo").rfind("ok undo", 0), 0u);
    EXPECT_EQ(StatusValue(studio.Send("status"), "unsaved"), 1);
    EXPECT_EQ(studio.Send("quit").rfind("error unsaved edits", 0), 0u);
    EXPECT_EQ(studio.Send("quit"), "ok");
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}

// A save killed halfway through its renames (the text replaced, the marks not yet): the next
// studio completes it before it reads either, so it plays and lists the saved marks and the
// marks file is the saved text's; nothing of the killed save is left.
TEST(StudioSaves, TheNextStudioCompletesASaveThatWasKilledHalfway)
{
    const std::string text = AuthoringCopyOfTimeline("killed-save.txt");
    const std::string original = ReadText(text);
    const std::string data = CopyOfProduction("killed-save-data");
    const TimelineSavePaths paths{text, data + "/escena/actions.bin"};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TimelineDoc doc;
        std::string error;
        if (!doc.OpenText(original, error) || !doc.Add(833 * 7056, 20).ok)
            _exit(1);
        TimelineSaver saver;
        int points = 0;
        saver.SetCommitHook([&] {
            if (points++ == 2)  // the record stands and the text is renamed
                raise(SIGKILL);
        });
        saver.Save(doc, paths, error);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not killed: " << WEXITSTATUS(status);
    ASSERT_NE(ReadText(text), original);
    ASSERT_FALSE(LeftoversIn(data + "/escena").empty());  // the marks' temporary file

    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--data", data, "--timeline", text}), "killed-save"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    EXPECT_EQ(ReadText(paths.marks), CompiledByTheTool(text, "killed-save-tool.bin"));
    EXPECT_TRUE(LeftoversIn(data + "/escena").empty());
    EXPECT_TRUE(LeftoversIn(fs::path(text).parent_path().string()).empty());
    EXPECT_GE(IndexOf(MarkLines(studio), "0:33.320", "white-flash"), 0);
    EXPECT_EQ(StatusValue(studio.Send("status"), "unsaved"), 0);
    EXPECT_EQ(studio.Send("quit"), "ok");
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}

// A --timeline given through a link: the file it points to takes the save, the link stays.
TEST(StudioSaves, ATimelineGivenThroughALinkIsSavedWhereTheLinkPoints)
{
    const std::string real = AuthoringCopyOfTimeline("linked-real.txt");
    const std::string original = ReadText(real);
    const std::string link = TempPath("linked.txt");
    fs::remove(link);
    fs::create_symlink(real, link);
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--data", CopyOfProduction("linked-data"), "--timeline", link}), "linked"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    ASSERT_EQ(studio.Send("mark add 30 white-flash").rfind("ok mark", 0), 0u);
    ASSERT_EQ(studio.Send("save").rfind("ok saved " + link, 0), 0u);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), real);
    EXPECT_NE(ReadText(real), original);
    EXPECT_EQ(ReadText(real + ".bak"), original);
    EXPECT_EQ(StatusValue(studio.Send("status"), "unsaved"), 0);
    EXPECT_EQ(studio.Send("quit"), "ok");
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}

// A production that cannot keep a save (read-only, or the build's own, which the next build
// makes again): `save` writes the timeline among the user's data and says where; the next
// studio on the same production plays it and says so.
TEST(StudioSaves, AProductionThatCannotKeepASaveSendsItToTheUsersDataAndTheNextStudioPlaysIt)
{
    struct Case {
        const char* what;
        std::string data;
        bool readOnly;
    };
    const bool readOnlyHere = ReadOnlyFoldersCanBeMade();
    const Case cases[] = {{"read-only", CopyOfProduction("ro-production"), true},
                          {"the build's own", BuildPath("production"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.readOnly && !readOnlyHere)
            continue;
        const std::string userData = TempPath(std::string("user-data-") + (c.readOnly ? "ro" : "generated"));
        fs::remove_all(userData);
        const std::vector<std::string> env{"XDG_DATA_HOME=" + userData};
        const std::vector<std::string> prefix = c.readOnly ? WithReadOnly(c.data) : std::vector<std::string>{};
        const std::string marks = ReadText(c.data + "/escena/actions.bin");
        std::string saved;
        {
            StudioSession studio;
            ASSERT_TRUE(studio.Start(HeadlessStudio({"--data", c.data}), "user-save", prefix, env));
            ASSERT_EQ(studio.Send("pause"), "ok");
            ASSERT_EQ(studio.Send("mark add 33.32 white-flash").rfind("ok mark", 0), 0u);
            const std::string answer = studio.Send("save");
            ASSERT_EQ(answer.rfind("ok saved " + userData + "/kaplo/", 0), 0u) << answer;
            EXPECT_NE(answer.find("the production's folder cannot keep it"), std::string::npos) << answer;
            std::istringstream words(answer.substr(std::string("ok saved ").size()));
            std::string savedMarks;
            words >> saved >> savedMarks;
            EXPECT_EQ(fs::path(saved).parent_path(), fs::path(savedMarks).parent_path());
            EXPECT_EQ(ReadText(savedMarks), CompiledByTheTool(saved, "user-save-tool.bin"));
            EXPECT_EQ(StatusValue(studio.Send("status"), "unsaved"), 0);
            EXPECT_EQ(studio.Send("quit"), "ok");
            EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
        }
        EXPECT_EQ(ReadText(c.data + "/escena/actions.bin"), marks);
        EXPECT_FALSE(fs::exists(c.data + "/timeline.txt"));

        StudioSession again;
        ASSERT_TRUE(again.Start(HeadlessStudio({"--data", c.data}), "user-reopen", prefix, env));
        ASSERT_EQ(again.Send("pause"), "ok");
        EXPECT_GE(IndexOf(MarkLines(again), "0:33.320", "white-flash"), 0);
        EXPECT_NE(again.kaplo.Err().find("playing the timeline saved in " + saved), std::string::npos)
            << again.kaplo.Err();
        // It saves there again.
        ASSERT_EQ(again.Send("mark add 35 white-flash").rfind("ok mark", 0), 0u);
        ASSERT_EQ(again.Send("save").rfind("ok saved " + saved, 0), 0u);
        EXPECT_NE(ReadText(saved).find("white-flash"), std::string::npos);
        EXPECT_EQ(ReadText(c.data + "/escena/actions.bin"), marks);
        EXPECT_EQ(again.Send("quit"), "ok");
        EXPECT_EQ(again.kaplo.WaitExit(kAnswerLimitMs), 0);
    }
}

namespace {
// The analysis files in `folder`.
std::vector<std::string> AnalysisFilesIn(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        if (entry.path().filename().string().rfind(".analysis-", 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

// `analyze` once the background analysis is done (its answer while it runs says so).
std::string AnalyzeWhenReady(StudioSession& studio)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
    std::string answer = studio.Send("analyze");
    while (answer.find("still running") != std::string::npos && std::chrono::steady_clock::now() < until)
        answer = studio.Send("analyze");
    return answer;
}

// Quits, leaving what was edited unsaved (a second quit when the first asks).
void QuitWithoutSaving(StudioSession& studio)
{
    if (studio.Send("quit").rfind("error unsaved", 0) == 0) {
        EXPECT_EQ(studio.Send("quit"), "ok");
    }
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}
} // namespace

// The build's production keeps nothing made from it: the studio's analysis of its song goes
// among the user's cache, and the next studio on it reads it from there.
TEST(StudioAnalysis, TheBuildsProductionFindsItsAnalysisInTheUsersCacheTheNextTime)
{
    const std::string cache = TempPath("user-cache-analysis");
    fs::remove_all(cache);
    const std::vector<std::string> env{"XDG_CACHE_HOME=" + cache};
    const std::string kept = UserProductionFolder(cache + "/kaplo", BuildPath("production"));
    const std::vector<std::string> besideBefore = AnalysisFilesIn(BuildPath("production") + "/escena");
    {
        StudioSession studio;
        ASSERT_TRUE(studio.Start(HeadlessStudio({"--data", BuildPath("production")}), "analysis-first", {}, env));
        ASSERT_EQ(studio.Send("pause"), "ok");
        const std::string answer = AnalyzeWhenReady(studio);
        EXPECT_EQ(answer.rfind("ok analyze", 0), 0u) << answer;
        QuitWithoutSaving(studio);
    }
    const std::vector<std::string> files = AnalysisFilesIn(kept);
    ASSERT_EQ(files.size(), 1u) << "no analysis in " << kept;
    EXPECT_EQ(AnalysisFilesIn(BuildPath("production") + "/escena"), besideBefore);

    // What the cache says is what the next studio uses: a tempo the song does not have.
    std::string cached = ReadText(files[0]);
    const size_t at = cached.find("\"tempo\":120");
    ASSERT_NE(at, std::string::npos) << cached.substr(0, 300);
    const size_t end = cached.find(',', at);
    cached.replace(at, end - at, "\"tempo\":77.5");
    std::ofstream(files[0], std::ios::binary) << cached;
    StudioSession again;
    ASSERT_TRUE(again.Start(HeadlessStudio({"--data", BuildPath("production")}), "analysis-again", {}, env));
    ASSERT_EQ(again.Send("pause"), "ok");
    const std::string answer = AnalyzeWhenReady(again);
    EXPECT_EQ(answer.rfind("ok analyze", 0), 0u) << answer;
    EXPECT_NE(answer.find("77.5"), std::string::npos) << answer;
    EXPECT_EQ(AnalysisFilesIn(kept), files);
    EXPECT_EQ(AnalysisFilesIn(BuildPath("production") + "/escena"), besideBefore);
    QuitWithoutSaving(again);
}

TEST(StudioWindow, InsertMoveDragUndoAndSaveWithTheKeysAndTheMouse)
{
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    const std::string text = AuthoringCopyOfTimeline("window-author.txt");
    const std::string original = ReadText(text);
    StudioSession studio;
    ASSERT_TRUE(studio.Start({"--studio", "--no-sound", "--resolution", "400x300", "--data",
                              CopyOfProduction("window-author-data"), "--timeline", text},
                             "window-author"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    const std::string window = StudioWindow(studio.kaplo);
    ASSERT_FALSE(window.empty()) << studio.kaplo.Err();
    const size_t count = MarkLines(studio).size();
    ASSERT_EQ(studio.Send("pick white-flash"), "ok pick white-flash");
    ASSERT_EQ(studio.Send("seek 30").rfind("ok step 751 ", 0), 0u);

    Press(window, "Insert");
    std::string s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "unsaved") == 1; });
    ASSERT_EQ(StatusValue(s, "unsaved"), 1) << s;
    EXPECT_EQ(MarkLines(studio).size(), count + 1);
    EXPECT_GE(IndexOf(MarkLines(studio), "0:30.000", "white-flash"), 0);

    Press(window, "ctrl+Right");  // the selected mark a step later
    const int fires = StepFiring("0:30.040");
    s = StatusWhen(studio, [&](const std::string& a) { return StatusValue(a, "step") == fires; });
    EXPECT_EQ(StatusValue(s, "step"), fires) << s;  // the play head follows the edit to the step it fires on
    EXPECT_GE(IndexOf(MarkLines(studio), "0:30.040", "white-flash"), 0);

    // Its tick sits at 30.04 s of 160 on the strip (4 pixels in from each side of 400, from 264 to 296
    // high, the marks' lane its upper part); dragged to 60 s.
    RunProcess({"xdotool", "mousemove", "--window", window, "78", "268"}, 10000);
    RunProcess({"xdotool", "mousedown", "1"}, 10000);
    RunProcess({"xdotool", "mousemove", "--window", window, "120", "268"}, 10000);
    RunProcess({"xdotool", "mousemove", "--window", window, "151", "268"}, 10000);
    RunProcess({"xdotool", "mouseup", "1"}, 10000);
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "step") > 1400; });
    EXPECT_NEAR(static_cast<double>(StatusValue(s, "step")), 1501.0, 12.0) << s;
    std::vector<std::string> lines = MarkLines(studio);
    EXPECT_EQ(IndexOf(lines, "0:30.040", "white-flash"), -1);
    EXPECT_EQ(lines.size(), count + 1);

    Press(window, "ctrl+z");  // the drag undone: back at 30.04 s
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "step") == 752; });
    EXPECT_EQ(StatusValue(s, "step"), 752) << s;
    EXPECT_GE(IndexOf(MarkLines(studio), "0:30.040", "white-flash"), 0);

    Press(window, "ctrl+s");
    s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "unsaved") == 0; });
    EXPECT_EQ(StatusValue(s, "unsaved"), 0) << s;
    EXPECT_NE(ReadText(text), original);
    EXPECT_EQ(ReadText(text + ".bak"), original);

    Press(window, "Escape");
    std::optional<int> status = studio.kaplo.WaitExit(kAnswerLimitMs);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << studio.kaplo.Err();
}

namespace {
constexpr const char* kQuitQuestion = "unsaved edits: Escape or closing the window again quits without them";

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Waits until kaplo has said `line` `count` times on stderr (or ended, or the limit); its stderr then.
std::string WaitForErrLine(ChildProcess& kaplo, const std::string& line, size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
    std::string err = kaplo.Err();
    while (Occurrences(err, line) < count && kaplo.Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        err = kaplo.Err();
    }
    return kaplo.Err();
}
} // namespace

// Closing the window (a window manager's close: WM_DELETE_WINDOW) with unsaved edits asks once,
// as Escape does: the studio plays on and says so in the overlay and on stderr. A save takes the
// question back, so the next edit is asked about again; a close or Escape after the question quits.
TEST(StudioWindow, ClosingTheWindowWithUnsavedEditsAsksOnceAndTheNextCloseOrEscapeQuits)
{
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    for (const std::string second : {"close", "Escape"}) {
        SCOPED_TRACE(second);
        const std::string name = "window-close-" + second;
        const std::string text = AuthoringCopyOfTimeline(name + ".txt");
        StudioSession studio;
        ASSERT_TRUE(studio.Start({"--studio", "--no-sound", "--resolution", "320x240", "--data",
                                  CopyOfProduction(name + "-data"), "--timeline", text},
                                 name));
        const std::string window = StudioWindow(studio.kaplo);
        ASSERT_FALSE(window.empty()) << studio.kaplo.Err();
        ASSERT_EQ(studio.Send("mark add 30 white-flash").rfind("ok", 0), 0u);

        ASSERT_TRUE(AskWindowToClose(window));
        std::string err = WaitForErrLine(studio.kaplo, kQuitQuestion, 1);
        ASSERT_EQ(Occurrences(err, kQuitQuestion), 1u) << err;
        EXPECT_EQ(studio.Send("status").rfind("ok step", 0), 0u) << "the close ended the studio: " << err;
        const std::string messages = studio.Send("messages");
        EXPECT_NE(messages.find("\"unsaved edits: Escape or closing the win"), std::string::npos) << messages;

        ASSERT_EQ(studio.Send("save").rfind("ok", 0), 0u);
        ASSERT_EQ(studio.Send("mark add 40 white-flash").rfind("ok", 0), 0u);
        ASSERT_TRUE(AskWindowToClose(window));
        err = WaitForErrLine(studio.kaplo, kQuitQuestion, 2);
        ASSERT_EQ(Occurrences(err, kQuitQuestion), 2u) << err;
        EXPECT_EQ(studio.Send("status").rfind("ok step", 0), 0u) << "the close ended the studio: " << err;

        if (second == "close")
            ASSERT_TRUE(AskWindowToClose(window));
        else
            Press(window, "Escape");
        std::optional<int> status = studio.kaplo.WaitExit(kAnswerLimitMs);
        ASSERT_TRUE(status.has_value()) << "kaplo did not end: " << studio.kaplo.Err();
        EXPECT_EQ(*status, 0) << studio.kaplo.Err();
        EXPECT_EQ(Occurrences(studio.kaplo.Err(), kQuitQuestion), 2u) << studio.kaplo.Err();
    }
}

// The production's timeline over its song cut to 59 s (a second before bar 31, so no mark lies
// on the cut, whose exact length the MP3's frames round): the marks after its end never fire,
// and the studio's status and the player's first line count them.
TEST(StudioWarnings, ASongCutShortCountsTheMarksAfterItsEndInStatusAndThePlayersLine)
{
    const std::string data = CopyOfProduction("short-song-data");
    const std::string song = data + "/escena/TRK-KAPLO.mp3";
    const std::string full = TempPath("short-song-full.mp3");
    fs::remove(full);
    fs::rename(song, full);
    const ProcessResult cut =
        RunProcess({"ffmpeg", "-loglevel", "error", "-y", "-i", full, "-t", "59", "-c", "copy", song}, kAnswerLimitMs);
    ASSERT_EQ(cut.status, 0) << cut.err;
    fs::remove(full);

    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--data", data}), "short-song"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    int afterEnd = 0;
    for (const std::string& line : MarkLines(studio)) {
        const double seconds = SecondsOfListed(line);
        ASSERT_FALSE(seconds > 58.8 && seconds < 59.2) << "a mark too near the cut to count: " << line;
        afterEnd += seconds >= 59.0 ? 1 : 0;
    }
    ASSERT_GT(afterEnd, 0);
    const std::string status = studio.Send("status");
    EXPECT_EQ(StatusValue(status, "after_end"), afterEnd) << status;
    EXPECT_EQ(studio.Send("quit"), "ok");
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);

    const ProcessResult player = RunProcess(
        {BinPath("kaplo"), "--headless", "--data", data, "--resolution", "64x48", "--steps", "2"}, kAnswerLimitMs);
    EXPECT_EQ(player.status, 0) << player.err;
    const std::string line = "kaplo: " + std::to_string(afterEnd) + " marks after the music's end: they never fire\n";
    EXPECT_EQ(Occurrences(player.err, line), 1u) << player.err;

    // The whole song: no such line.
    const ProcessResult whole = RunProcess(
        {BinPath("kaplo"), "--headless", "--data", BuildPath("production"), "--resolution", "64x48", "--steps", "2"}, kAnswerLimitMs);
    EXPECT_EQ(whole.err.find("after the music's end"), std::string::npos) << whole.err;
}

// Several marks selected, shifted, cut and pasted at the play head through the control channel:
// each frame shown is the one a headless run of the saved text draws there first, and undone to
// the start the save is the original text byte for byte.
TEST(StudioAuthoring, ASelectionOfSeveralMarksIsShiftedCutAndPastedAsTheSavedTextPlays)
{
    const std::string text = AuthoringCopyOfTimeline("several-timeline.txt");
    const std::string original = ReadText(text);
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--data", CopyOfProduction("several-data"), "--timeline", text}),
                             "several"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    const std::vector<std::string> before = MarkLines(studio);
    ASSERT_GT(before.size(), 12u);

    EXPECT_EQ(studio.Send("mark select 10..12"), "ok selected 3 10 11 12");
    EXPECT_EQ(studio.Send("mark select add 12"), "ok selected 2 10 11");
    EXPECT_EQ(studio.Send("mark select add 12"), "ok selected 3 10 11 12");
    EXPECT_EQ(StatusValue(studio.Send("status"), "selection"), 3);
    const std::string shifted = studio.Send("mark bar +1");
    ASSERT_EQ(shifted.rfind("ok shifted 3 marks ", 0), 0u) << shifted;
    const std::string copied = studio.Send("clip copy");
    EXPECT_EQ(copied, "ok copied 3");
    ASSERT_EQ(studio.Send("seek bar 40.1").rfind("ok step", 0), 0u);
    const std::string pasted = studio.Send("clip paste");
    ASSERT_EQ(pasted.rfind("ok pasted 3 marks ", 0), 0u) << pasted;
    const std::string status = studio.Send("status");
    EXPECT_EQ(StatusValue(status, "selection"), 3) << status;
    const int shownStep = StatusValue(status, "step");
    const std::vector<uint8_t> afterPaste = Screenshot(studio, "several-paste");
    EXPECT_EQ(MarkLines(studio).size(), before.size() + 3);

    const std::string saved = TempPath("several-saved.txt");
    ASSERT_EQ(studio.Send("save " + saved).rfind("ok saved ", 0), 0u);
    EXPECT_TRUE(afterPaste == HeadlessFirstFrame(TimeOfStep(shownStep), {"--timeline", saved}))
        << "the frame after the paste differs";
    for (const char* at : {"20.000", "40.000", "41.500"}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(studio.Send(std::string("seek ") + at).rfind("ok step", 0), 0u);
        EXPECT_TRUE(Screenshot(studio, "several-seek") == HeadlessFirstFrame(std::atof(at), {"--timeline", saved}))
            << "the frames differ";
    }

    ASSERT_EQ(studio.Send("mark select 0..1").rfind("ok selected 2", 0), 0u);
    ASSERT_EQ(studio.Send("clip cut").rfind("ok cut 0 marks ", 0), 0u);
    EXPECT_EQ(MarkLines(studio).size(), before.size() + 1);
    ASSERT_EQ(studio.Send("mark select 2..4").rfind("ok selected 3", 0), 0u);
    ASSERT_EQ(studio.Send("mark delete").rfind("ok deleted 0 marks ", 0), 0u);
    EXPECT_EQ(MarkLines(studio).size(), before.size() - 2);

    // delete, cut, paste, shift: four undo steps back to the text as it was opened.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(studio.Send("undo").rfind("ok undo", 0), 0u) << i;
    EXPECT_EQ(studio.Send("undo").rfind("error nothing to undo", 0), 0u);
    EXPECT_EQ(MarkLines(studio), before);
    const std::string back = TempPath("several-back.txt");
    ASSERT_EQ(studio.Send("save " + back).rfind("ok saved ", 0), 0u);
    EXPECT_EQ(ReadText(back), original);
    EXPECT_EQ(studio.Send("quit"), "ok");
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}

namespace {
double MeanLevel(const std::vector<uint8_t>& rgb)
{
    double sum = 0.0;
    for (uint8_t value : rgb)
        sum += value;
    return rgb.empty() ? 0.0 : sum / static_cast<double>(rgb.size());
}
} // namespace

// Placing by the peak (the P key's command): a white flash added on the beat at 40 s lands its
// rise before it, so the frame of the beat's own step, in the studio and in a headless run of the
// saved text, is the flash at full strength over the picture.
TEST(StudioAuthoring, AFlashPlacedByItsPeakIsAtFullStrengthOnTheBeatsFrame)
{
    const std::string text = AuthoringCopyOfTimeline("peak-timeline.txt");
    StudioSession studio;
    ASSERT_TRUE(studio.Start(HeadlessStudio({"--data", CopyOfProduction("peak-data"), "--timeline", text}), "peak"));
    ASSERT_EQ(studio.Send("pause"), "ok");
    ASSERT_EQ(studio.Send("seek 40").rfind("ok step 1001 ", 0), 0u);
    const std::vector<uint8_t> without = Screenshot(studio, "peak-without");
    ASSERT_EQ(studio.Send("snap 1"), "ok snap 1");
    ASSERT_EQ(studio.Send("snap peak on"), "ok snap peak on");
    EXPECT_EQ(StatusValue(studio.Send("status"), "snap_peak"), 1);
    const std::string added = studio.Send("mark add 40.1 white-flash");
    // The white plane rises 10 steps, the last at full strength: the mark 9 steps (0.36 s) before the beat.
    EXPECT_NE(added.find(" 0:39.640 "), std::string::npos) << added;
    EXPECT_EQ(StatusValue(studio.Send("status"), "step"), StepFiring("0:39.640"));  // shown where it fires
    ASSERT_EQ(studio.Send("seek 40").rfind("ok step 1001 ", 0), 0u);
    const std::vector<uint8_t> peak = Screenshot(studio, "peak-with");
    EXPECT_GT(MeanLevel(peak), MeanLevel(without) + 100.0) << "not a flash at full strength";

    const std::string saved = TempPath("peak-saved.txt");
    ASSERT_EQ(studio.Send("save " + saved).rfind("ok saved ", 0), 0u);
    EXPECT_TRUE(peak == HeadlessFirstFrame(40.0, {"--timeline", saved})) << "the headless frame of the beat differs";
    EXPECT_EQ(studio.Send("snap peak off"), "ok snap peak off");
    EXPECT_EQ(studio.Send("quit"), "ok");  // saved: nothing to ask
    EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
}

// The studio's keys are places on the keyboard: on a German and a French layout the keys where
// a US keyboard has [ ] - = 0 and . start and end a loop, move and reset the audio offset and
// step, whatever their own symbols (pressed by the names the layout gives them; a number is an
// X key code, where xdotool would find the symbol on another key first).
TEST(StudioWindow, TheKeysAreTheirPlacesOnEveryLayout)
{
    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    struct Layout {
        const char* name;
        // What the layout calls the keys at the places of [ ] - = 0 . on a US keyboard.
        const char *loopStart, *loopEnd, *minus, *equals, *zero, *period;
    };
    const Layout layouts[] = {
        {"de", "udiaeresis", "plus", "ssharp", "dead_acute", "0", "period"},
        {"fr", "dead_circumflex", "35", "parenright", "equal", "agrave", "colon"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        ASSERT_EQ(RunProcess({"setxkbmap", layout.name}, 30000).status, 0) << "setxkbmap " << layout.name;
        StudioSession studio;
        ASSERT_TRUE(studio.Start({"--studio", "--no-sound", "--audio-offset", "40", "--resolution", "400x300",
                                  "--data", BuildPath("production")},
                                 std::string("layout-") + layout.name));
        const std::string window = StudioWindow(studio.kaplo);
        ASSERT_FALSE(window.empty()) << studio.kaplo.Err();
        ASSERT_EQ(studio.Send("pause"), "ok");
        const long long paused = StatusValue(studio.Send("status"), "step");

        Press(window, "Right");  // onto the grid, a second on
        std::string s = StatusWhen(studio, [&](const std::string& a) { return StatusValue(a, "step") == paused + 25; });
        Press(window, layout.loopStart);
        Press(window, "Right");
        s = StatusWhen(studio, [&](const std::string& a) { return StatusValue(a, "step") == paused + 50; });
        Press(window, layout.loopEnd);
        s = StatusWhen(studio, [](const std::string& a) { return a.find(" loop ") != std::string::npos; });
        char range[64];
        std::snprintf(range, sizeof range, " loop %.3f-%.3f", (paused + 24) / 25.0, (paused + 49) / 25.0);
        EXPECT_NE(s.find(range), std::string::npos) << s << " wants" << range;
        Press(window, layout.period);  // one step
        s = StatusWhen(studio, [&](const std::string& a) { return StatusValue(a, "step") == paused + 51; });
        EXPECT_EQ(StatusValue(s, "step"), paused + 51) << s;

        Press(window, layout.minus);
        Press(window, layout.minus);
        s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "audio_offset_ms") == 30; });
        EXPECT_EQ(StatusValue(s, "audio_offset_ms"), 30) << s;
        Press(window, layout.equals);
        s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "audio_offset_ms") == 35; });
        EXPECT_EQ(StatusValue(s, "audio_offset_ms"), 35) << s;
        Press(window, layout.zero);
        s = StatusWhen(studio, [](const std::string& a) { return StatusValue(a, "audio_offset_ms") == 0; });
        EXPECT_EQ(StatusValue(s, "audio_offset_ms"), 0) << s;
        EXPECT_EQ(studio.Send("quit"), "ok");
        EXPECT_EQ(studio.kaplo.WaitExit(kAnswerLimitMs), 0);
    }
    RunProcess({"setxkbmap", "us"}, 30000);
}
