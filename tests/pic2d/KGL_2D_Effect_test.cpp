#include "pic2d/KGL_2D_Distort.h"
#include "pic2d/KGL_2D_Effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
// The sample at index i of a table built with step 1.
void SampleAt(PathTable& table, int i, float& a, float& b)
{
    while (table.Cursor() != i)
        table.Advance(0);
    table.Sample(a, b, 0);
}
} // namespace

TEST(PathTable, EllipseKindStartsAtBAndReachesAAQuarterTurnLater)
{
    PathTable table;
    table.Build(3, -2, 0, 2);
    table.SetStep(1);
    float a, b;
    table.Sample(a, b, 0);
    EXPECT_FLOAT_EQ(a, 0.0f);
    EXPECT_FLOAT_EQ(b, -2.0f);
    SampleAt(table, 128, a, b);
    EXPECT_NEAR(a, 3.0f, 1e-6);
    EXPECT_NEAR(b, 0.0f, 1e-3);
    EXPECT_NE(b, 0.0f);
    // The angles are summed in 32-bit floats, which drifts from i × step: t(512) is 6.28338
    // where 512 × step would be 6.28336 (about 20 units apart at this amplitude).
    table.Build(1000000, 1, 0, 2);
    SampleAt(table, 512, a, b);
    EXPECT_NEAR(a, 1000000.0 * std::sin(6.28338), 6.0);
    EXPECT_GT(std::abs(a - 1000000.0 * std::sin(512 * 0.012272186953125)), 15.0);
}

TEST(PathTable, EllipsesTurnBothWays)
{
    // Kinds 3 and 4 start at (a, 0); a quarter turn later kind 3 is at (0, -b), kind 4 at (0, b).
    struct Case {
        uint8_t kind;
        float startFirst, startSecond, quarterFirst, quarterSecond;
    } cases[] = {{3, 3, 0, 0, -2}, {4, 3, 0, 0, 2}, {1, 3, 2, 0, 0}, {0, 0, 0, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        PathTable table;
        table.Build(3, 2, 0, c.kind);
        table.SetStep(1);
        float a, b;
        table.Sample(a, b, 0);
        EXPECT_NEAR(a, c.startFirst, 1e-6);
        EXPECT_NEAR(b, c.startSecond, 1e-6);
        SampleAt(table, 128, a, b);
        EXPECT_NEAR(a, c.quarterFirst, 1e-3);
        EXPECT_NEAR(b, c.quarterSecond, 1e-3);
    }
}

TEST(PathTable, PeriodIsTheLastMultipleOfTheStepNotAbove1022PlusOne)
{
    struct Case {
        int step, period;
    } cases[] = {{1, 1023}, {5, 205}, {1022, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        PathTable table;
        table.Build(1, 1, 0, 1);
        table.SetStep(c.step);
        int advances = 0;
        do {
            table.Advance(0);
            ++advances;
        } while (table.Cursor() != 0);
        EXPECT_EQ(advances, c.period);
    }
}

TEST(PathTable, EdgeStepsAndKinds)
{
    PathTable table;
    table.Build(5, 5, 0, 2);
    float a0, b0, a, b;
    table.Sample(a0, b0, 0);
    table.SetStep(0);
    table.Advance(0);
    table.Sample(a, b, 0);
    EXPECT_EQ(table.Cursor(), 0);
    for (int step : {1023, 5000, 2147483647}) {
        table.SetStep(step);
        table.Advance(0);
        EXPECT_EQ(table.Cursor(), 0);
    }
    table.SetStep(-3);  // negative steps count as 0
    table.Advance(0);
    EXPECT_EQ(table.Cursor(), 0);

    table.Build(100, 100, 0, 0);  // kind 0 ignores its amplitudes
    table.SetStep(1);
    float lo = 0, hi = 0;
    for (int i = 0; i < 1023; ++i) {
        table.Sample(a, b, 0);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
        table.Advance(0);
    }
    EXPECT_GE(lo, -2.0f);
    EXPECT_LE(hi, 2.0f);
    EXPECT_GT(hi, 1.99f);

    table.Build(7, 7, 0, 9);  // an unknown kind keeps the samples, cursor back at 0
    table.Sample(a, b, 0);
    EXPECT_FLOAT_EQ(a, 0.0f);
    EXPECT_FLOAT_EQ(b, 0.0f);
    table.Sample(a, b, 1);  // another path number gives nothing
    EXPECT_FLOAT_EQ(a, 0.0f);
}

TEST(DistortEffect, AngleZeroKeepsEveryRowAndTakesThePixelDColumnsRight)
{
    // Each pixel encodes its own column and row, so we can see where it was taken from.
    std::vector<uint8_t> picture(256 * 256 * 3);
    for (int j = 0; j < 256; ++j)
        for (int k = 0; k < 256; ++k) {
            uint8_t* p = &picture[(j * 256 + k) * 3];
            p[0] = static_cast<uint8_t>(k);
            p[1] = static_cast<uint8_t>(j);
            p[2] = 7;
        }
    DistortEffect effect;
    effect.Init(256, 256, picture.data());
    ASSERT_TRUE(effect.Ready());
    for (int i = 0; i < 60; ++i)
        effect.Advance();
    EXPECT_EQ(effect.Angle(), 0);  // back at 0 after 60 advances
    effect.Render();
    // After 60 advances the path is at sample 60: (3 sin t, -2 cos t) = (2.01.., -1.48..), so the
    // centre is row 40 + 2 + 128 = 170 and column 0 + (-1) + 100 = 99.
    const int centreRow = 170, centreColumn = 99;
    int wrong = 0;
    for (int j = 0; j < 256; ++j)
        for (int k = 0; k < 256; ++k) {
            const uint8_t* p = &picture[(j * 256 + k) * 3];
            int dr = (centreRow - j) * (centreRow - j) / 2, dc = (centreColumn - k) * (centreColumn - k) / 2;
            int expectedColumn = (k + static_cast<int>(std::sqrt(static_cast<float>(dr + dc)))) % 256;
            wrong += p[1] != j || p[0] != expectedColumn;
        }
    EXPECT_EQ(wrong, 0);
    const uint8_t* centre = &picture[(centreRow * 256 + centreColumn) * 3];
    EXPECT_EQ(centre[0], centreColumn);
    EXPECT_EQ(centre[1], centreRow);
}

TEST(DistortEffect, OnlyA256PictureStarts)
{
    std::vector<uint8_t> small(64 * 64 * 3, 9);
    DistortEffect effect;
    effect.Init(64, 64, small.data());
    EXPECT_FALSE(effect.Ready());
    effect.Advance();
    effect.Render();  // nothing to do, nothing written
    EXPECT_EQ(small, std::vector<uint8_t>(64 * 64 * 3, 9));
}
