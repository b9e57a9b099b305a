// The whole program on a small production with known marks: kaplo runs headless, writes its
// frames, and the frames around each mark show what the event stands for.
#include "platform/KGL_Png.h"
#include "tests/engine/KGL_ProductionFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr int kW = 200;
constexpr int kH = 150;
constexpr int kSadStep = 3;     // event 4: sad becomes current
constexpr int kLogoStep = 8;    // event 24: logo_h piece 0 appears
constexpr int kFlashStep = 14;  // event 20: the white plane flashes
constexpr int kDayStep = 45;    // event 3: day becomes current
constexpr int kSteps = 50;

struct Frame {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;

    double Mean(int x0, int y0, int x1, int y1, int channel = -1) const
    {
        double sum = 0.0;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c)
                    if (channel < 0 || channel == c) {
                        sum += rgb[size_t((y * width + x) * 3 + c)];
                        ++n;
                    }
        return n ? sum / n : 0.0;
    }
    double Mean() const { return Mean(0, 0, width, height); }
};

class ProductionRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string dir = TempPath("production");
        WriteFixtureProduction(dir, {{MarkTimeForStep(kSadStep), 4},
                                     {MarkTimeForStep(kLogoStep), 24},
                                     {MarkTimeForStep(kFlashStep), 20},
                                     {MarkTimeForStep(kDayStep), 3}});
        framesDir = TempPath("production-frames");
        std::filesystem::remove_all(framesDir);
        const std::string command = "\"" + BinPath("kaplo") + "\" --data \"" + dir + "\" --headless --resolution " +
                                    std::to_string(kW) + "x" + std::to_string(kH) + " --steps " +
                                    std::to_string(kSteps) + " --frames \"" + framesDir + "\" 2>/dev/null";
        status = std::system(command.c_str());
    }

    static Frame At(int step)
    {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06d.png", step);
        Frame f;
        EXPECT_TRUE(ReadPngRGB((framesDir + name).c_str(), f.rgb, f.width, f.height)) << name;
        return f;
    }

    static std::string framesDir;
    static int status;
};

std::string ProductionRun::framesDir;
int ProductionRun::status = -1;

TEST_F(ProductionRun, RunsToTheStepLimitAndWritesEveryFrame)
{
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int step : {1, kSteps}) {
        const Frame f = At(step);
        EXPECT_EQ(f.width, kW);
        EXPECT_EQ(f.height, kH);
    }
}

TEST_F(ProductionRun, SceneSwitchesChangeThePicture)
{
    // drim is red, sad blue, day green in this production.
    const Frame drim = At(kSadStep - 1);
    const Frame sad = At(kSadStep);
    EXPECT_GT(drim.Mean(0, 0, kW, kH, 0), drim.Mean(0, 0, kW, kH, 2));
    EXPECT_GT(sad.Mean(0, 0, kW, kH, 2), sad.Mean(0, 0, kW, kH, 0));
    const Frame beforeDay = At(kDayStep - 1);
    const Frame day = At(kDayStep);
    EXPECT_GT(day.Mean(0, 0, kW, kH, 1), beforeDay.Mean(0, 0, kW, kH, 1) + 1.0);
}

TEST_F(ProductionRun, TheLogoPieceAppearsInItsPlace)
{
    // Piece 0 of logo_h covers x 0..w/5, y h/2..h/2 + h/5; the rest of the screen stays as it was.
    const Frame before = At(kLogoStep - 1);
    const Frame after = At(kLogoStep);
    const int x1 = kW / 5, y0 = kH / 2, y1 = kH / 2 + kH / 5;
    EXPECT_GT(after.Mean(2, y0 + 2, x1 - 2, y1 - 2, 0), before.Mean(2, y0 + 2, x1 - 2, y1 - 2, 0) + 60.0);
    EXPECT_NEAR(after.Mean(x1 + 2, 0, kW, kH), before.Mean(x1 + 2, 0, kW, kH), 1.0);
}

TEST_F(ProductionRun, AWhiteFlashBrightensTheFrameForTenStepsThenFades)
{
    std::vector<double> brightness;
    for (int step = kFlashStep - 1; step <= kFlashStep + 12; ++step)
        brightness.push_back(At(step).Mean());
    // brightness[1] is the mark's step: the plane rises for 10 updates, then falls.
    for (int i = 1; i <= 10; ++i)
        EXPECT_GT(brightness[size_t(i)], brightness[size_t(i - 1)] + 5.0) << "step " << kFlashStep - 1 + i;
    EXPECT_GT(brightness[10], 240.0);
    EXPECT_LT(brightness[11], brightness[10]);
    EXPECT_LT(brightness[13], brightness[12]);
}

} // namespace
