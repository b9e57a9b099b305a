// kaplo on the machines people have: the same step numbers through every clock and sound
// back end, each against the real thing (a private sound server, a private X server).
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr int kLimitMs = 120000;  // generous: the machine may be busy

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
} // namespace

// A run in which no step comes late fires every mark at the step, and with the position, a
// headless run fires it at: the first step is the one at music time 0 on every clock, so
// --steps and a trace's step numbers mean the same music time everywhere.
TEST(StepNumbering, EveryClockFiresTheMarksAtTheHeadlessRunsSteps)
{
    // 260 steps: the marks at 0 s (fired one a step), 4 s and 8 s.
    const std::vector<std::string> traced = {"--trace", "--steps", "260"};
    std::vector<std::string> headlessArgs = traced;
    headlessArgs.push_back("--headless");
    const ProcessResult headless = RunProcess(Kaplo(headlessArgs), kProgramLimitMs);
    ASSERT_EQ(headless.status, 0) << headless.err;
    const std::vector<std::string> expected = MarkLines(headless.out);
    ASSERT_GE(expected.size(), 6u) << headless.out;

    ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
    PrivateSoundServer server;
    ASSERT_TRUE(server.Start()) << "the private PulseAudio did not start";
    struct Case {
        const char* clock;
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    std::vector<std::string> sdl = server.ClientEnvironment();
    sdl.push_back("SDL_AUDIODRIVER=pulseaudio");
    const Case cases[] = {
        {"the wall clock", {"--no-sound"}, {}},
        {"the sound server through libpulse", {}, server.ClientEnvironment()},
        {"SDL's PulseAudio driver", {}, sdl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        std::vector<std::string> args = {"--go", "--window", "--resolution", "64x48"};
        args.insert(args.end(), traced.begin(), traced.end());
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult run = RunProcess(Kaplo(args), kLimitMs, c.env);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(MarkLines(run.out), expected) << run.out << run.err;
    }
}
