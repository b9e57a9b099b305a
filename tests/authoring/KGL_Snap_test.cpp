// Where a placement lands: the nearest beat division, then the nearest 40 ms step; never
// before the music's start nor at or after its end.
#include "authoring/KGL_Snap.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kStep = 7056;  // 40 ms of 44.1 kHz stereo

struct SnapCase {
    double bpm;
    SnapGrid grid;
    double seconds;
    uint32_t musicEnd;  // bytes; 0: unknown
    uint32_t placed;
};

TEST(Snap, PlacementsLandOnTheBeatGridThenOnTheStepGrid)
{
    const uint32_t tenSeconds = 1764000;
    const SnapCase cases[] = {
        {120, SnapGrid::Off, 1.013, 0, 25 * kStep},           // the nearest step
        {120, SnapGrid::Off, 1.021, 0, 26 * kStep},
        {120, SnapGrid::Beat, 0.74, 0, 13 * kStep},           // beat 0.5 s lies between steps 12 and 13
        {120, SnapGrid::Beat, 0.76, 0, 25 * kStep},           // beat 1.0 s
        {120, SnapGrid::HalfBeat, 0.13, 0, 6 * kStep},        // 0.25 s: 6.25 steps
        {120, SnapGrid::QuarterBeat, 0.2, 0, 6 * kStep},      // 0.25 s again, from a quarter's grid
        {120, SnapGrid::QuarterBeat, 0.07, 0, 3 * kStep},     // 0.125 s: 3.125 steps
        {100, SnapGrid::Beat, 1.0, 0, 30 * kStep},            // 0.6 s beats: 1.2 s
        {100, SnapGrid::HalfBeat, 1.0, 0, 23 * kStep},        // 0.3 s halves: 0.9 s is 22.5 steps
        {0, SnapGrid::Beat, 0.05, 0, 1 * kStep},              // no tempo: steps only
        {120, SnapGrid::Beat, -0.3, 0, 0},                    // before the first beat
        {120, SnapGrid::Off, -5.0, 0, 0},
        {120, SnapGrid::Beat, 0.2, 0, 0},                     // the first beat itself
        {120, SnapGrid::Beat, 9.9, tenSeconds, 238 * kStep},  // beat 10 s is the end: beat 9.5 s
        {120, SnapGrid::Off, 10.0, tenSeconds, 249 * kStep},  // the last step before the end
        {120, SnapGrid::Off, 50.0, tenSeconds, 249 * kStep},  // beyond the music
        {120, SnapGrid::Off, 9.99, 1760000, 249 * kStep},     // an end between steps
        {120, SnapGrid::Beat, 9.8, 1760000, 238 * kStep},
        {120, SnapGrid::Beat, 9.6, tenSeconds, 238 * kStep},  // a beat well inside stays
    };
    const TimelineClock clock;
    for (const SnapCase& c : cases) {
        const uint32_t placed = PlaceOnGrid(c.seconds, c.grid, c.bpm, c.musicEnd, clock);
        EXPECT_EQ(placed, c.placed) << c.bpm << " bpm, grid " << SnapGridName(c.grid) << ", " << c.seconds << " s";
        EXPECT_EQ(placed % kStep, 0u);
    }
}

TEST(Snap, GridWordsReadAndShowTheSame)
{
    for (const char* word : {"1", "2", "4", "off"}) {
        SnapGrid grid = SnapGrid::Off;
        ASSERT_TRUE(ParseSnapGrid(word, grid)) << word;
        EXPECT_STREQ(SnapGridName(grid), word);
    }
    SnapGrid grid = SnapGrid::Beat;
    for (const char* word : {"3", "", "1/2", "OFF", "8"})
        EXPECT_FALSE(ParseSnapGrid(word, grid)) << word;
    EXPECT_EQ(grid, SnapGrid::Beat);
}

} // namespace

namespace {

// Snapping to onsets: the nearest one (the earlier of two as near), on the step grid; a move by
// onsets goes from the nearest one and stays among them; without onsets the step grid alone.
TEST(Snap, OnsetsTakeTheNearestOnTheStepGrid)
{
    const TimelineClock clock;
    const std::vector<double> onsets = {0.5, 1.013, 2.0, 2.2};
    const struct {
        double seconds;
        uint32_t placed;
    } cases[] = {
        {0.0, 13 * 7056},   // 0.5 s: 12.5 steps, the later step
        {0.9, 25 * 7056},   // 1.013 s: the step at 1.0
        {1.5065, 25 * 7056},  // as near to both: the earlier
        {2.11, 55 * 7056},  // 2.2 s
        {99.0, 55 * 7056},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceOnOnset(c.seconds, onsets, 0, clock), c.placed) << c.seconds;
    EXPECT_EQ(PlaceOnOnset(1.01, {}, 0, clock), 25u * 7056) << "no onsets: the step grid";
    EXPECT_EQ(PlaceOnOnset(2.19, onsets, 2 * 176400, clock), 49u * 7056) << "nothing at or after the music's end";
    EXPECT_EQ(OnsetFrom(1.9, onsets, 1), 2.2);
    EXPECT_EQ(OnsetFrom(1.9, onsets, -2), 0.5);
    EXPECT_EQ(OnsetFrom(1.9, onsets, -9), 0.5);
    EXPECT_EQ(OnsetFrom(1.9, {}, 3), 1.9);
    SnapGrid grid = SnapGrid::Off;
    ASSERT_TRUE(ParseSnapGrid("onset", grid));
    EXPECT_EQ(grid, SnapGrid::Onset);
    EXPECT_STREQ(SnapGridName(grid), "onset");
}

} // namespace
