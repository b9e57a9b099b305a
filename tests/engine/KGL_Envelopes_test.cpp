// Each flash's envelope, computed by running its plane, against what a headless run draws: the
// frames of a run with the flash differ from the frames of the same run without it exactly while
// the plane draws, most at the peak; every other event acts on its own step.
#include "engine/KGL_Envelopes.h"
#include "engine/KGL_Events.h"
#include "platform/KGL_Png.h"
#include "tests/support/KGL_TestGL.h"
#include "tests/support/KGL_TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int kRunLimitMs = 300000;
constexpr int kFiringStep = 26;  // a mark written at 0:01.000

// Every frame of a headless run of the production under `text`, as RGB bytes, by step.
std::vector<std::vector<uint8_t>> Frames(const std::string& name, const std::string& text, int steps)
{
    const std::string dir = TempPath(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string timeline = dir + "/timeline.txt";
    std::ofstream(timeline) << text;
    const ProcessResult r = RunProcess({BinPath("kaplo"), "--headless", "--resolution", "48x36", "--steps",
                                        std::to_string(steps), "--data", BuildPath("production"), "--timeline",
                                        timeline, "--frames", dir},
                                       kRunLimitMs);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<uint8_t>> frames(static_cast<size_t>(steps) + 1);
    for (int step = 1; step <= steps; ++step) {
        char file[64];
        std::snprintf(file, sizeof file, "/frame_%06d.png", step);
        int width = 0, height = 0;
        EXPECT_TRUE(ReadPngRGB((dir + file).c_str(), frames[static_cast<size_t>(step)], width, height)) << file;
    }
    fs::remove_all(dir);
    return frames;
}

// The plane's strength drawn on a frame, from the same frame without the flash: a flat plane
// blends its colour (the peak frame, at full strength) over the scene, a picture plane adds its
// picture (the peak frame less the scene there). The median over the pixels that tell.
double DrawnStrength(bool picture, const std::vector<uint8_t>& out, const std::vector<uint8_t>& scene,
                     const std::vector<uint8_t>& peakOut, const std::vector<uint8_t>& peakScene)
{
    std::vector<double> samples;
    for (size_t i = 0; i < out.size() && i < scene.size(); ++i) {
        const double drawn = double(out[i]) - double(scene[i]);
        const double full = picture ? double(peakOut[i]) - double(peakScene[i]) : double(peakOut[i]) - double(scene[i]);
        const bool tells = picture ? full >= 32.0 && peakOut[i] < 250 && out[i] < 250 : std::abs(full) >= 64.0;
        if (tells)
            samples.push_back(drawn / full);
    }
    if (samples.empty())
        return -1.0;
    std::nth_element(samples.begin(), samples.begin() + long(samples.size() / 2), samples.end());
    return samples[samples.size() / 2];
}

TEST(Envelopes, TheWhiteAndBlackFlashesRiseAndFallAsThePlaneRuns)
{
    const EventEnvelope& white = EnvelopeOf(FindEvent(std::string_view("white-flash"))->number);
    EXPECT_EQ(white.plane, 0);
    EXPECT_EQ(white.riseSteps, 10);
    EXPECT_EQ(white.fallSteps, 17);
    EXPECT_EQ(white.PeakOffset(), 9);
    EXPECT_EQ(white.strength.size(), 27u);
    EXPECT_FLOAT_EQ(white.strength[9], 1.0f);
    EXPECT_EQ(white.strength.back(), 0.0f);
    const EventEnvelope& black = EnvelopeOf(FindEvent(std::string_view("black-flash"))->number);
    EXPECT_EQ(black.plane, 1);
    EXPECT_EQ(black.riseSteps, 5);
    EXPECT_FLOAT_EQ(black.strength[4], 1.0f);
    const EventEnvelope& camera = EnvelopeOf(FindEvent(std::string_view("camera-1"))->number);
    EXPECT_EQ(camera.plane, -1);
    EXPECT_EQ(camera.riseSteps, 1);
    EXPECT_EQ(camera.fallSteps, 0);
    EXPECT_TRUE(camera.strength.empty());
    EXPECT_EQ(EnvelopeOf(-1).event, -1);
    EXPECT_EQ(EnvelopeOf(kEventCount).event, -1);
}

TEST(Envelopes, EachFlashDrawsExactlyOverItsEnvelopeInAHeadlessRun)
{
    const std::string scene = "0:00.000 scene-drim\n";
    for (const EventInfo& row : EventTable()) {
        const EventEnvelope& envelope = EnvelopeOf(row.number);
        if (envelope.plane < 0)
            continue;
        SCOPED_TRACE(row.name);
        const int end = kFiringStep + envelope.CycleSteps();  // the first step the plane is idle on
        const int steps = end + 3;
        ASSERT_LT(steps, 2000) << "a cycle too long for this run";
        const auto with = Frames("envelope-with", scene + "0:01.000 " + row.name + "\n", steps);
        const auto without = Frames("envelope-without", scene, steps);
        const bool picture = row.kind == EventKind::PictureFlash;
        const size_t peak = size_t(kFiringStep + envelope.PeakOffset());
        for (int step = kFiringStep - 2; step <= steps; ++step) {
            const size_t at = size_t(step);
            const int offset = step - kFiringStep;
            const double expected =
                offset >= 0 && size_t(offset) < envelope.strength.size() ? envelope.strength[size_t(offset)] : 0.0;
            if (expected == 0.0) {
                EXPECT_EQ(with[at], without[at]) << "the plane draws nothing at step " << step;
                continue;
            }
            const double drawn = DrawnStrength(picture, with[at], without[at], with[peak], without[peak]);
            EXPECT_NEAR(drawn, expected, 0.03) << "step " << step << " (" << offset << " after the mark)";
        }
    }
}

} // namespace
