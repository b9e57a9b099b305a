// The strip's geometry: the wheel zooms around the pointer within the music, from the whole
// song to three steps; the ruler thins out to bars, and every few bars, as the zoom widens.
#include "studio/KGL_StripView.h"

#include <gtest/gtest.h>

namespace {

struct ZoomCase {
    StripSpan from;
    double pointer;
    double factor;
    StripSpan to;
};

TEST(StripView, TheWheelZoomsAroundThePointerWithinTheMusic)
{
    const double song = 160.0;
    const ZoomCase cases[] = {
        {{0, 160}, 80, 0.5, {40, 120}},
        {{0, 160}, 0, 0.5, {0, 80}},
        {{40, 120}, 100, 0.5, {70, 110}},       // the pointer stays three quarters across
        {{70, 110}, 90, 10, {0, 160}},          // never wider than the song
        {{10, 10.2}, 10.1, 0.1, {10.04, 10.16}},  // never closer than three steps
        {{150, 160}, 160, 2, {140, 160}},       // at the end: the end stays at the right edge
        {{0, 10}, 5, 0, {0, 10}},               // a factor that is no zoom
    };
    for (const ZoomCase& c : cases) {
        const StripSpan to = ZoomAround(c.from, c.pointer, c.factor, song);
        EXPECT_NEAR(to.start, c.to.start, 1e-9) << c.from.start << ".." << c.from.end << " x" << c.factor;
        EXPECT_NEAR(to.end, c.to.end, 1e-9) << c.from.start << ".." << c.from.end << " x" << c.factor;
    }
    const StripSpan scrolled[] = {ScrollBy({0, 80}, -10, song), ScrollBy({0, 80}, 100, song), ScrollBy({40, 120}, 5, song)};
    EXPECT_EQ(scrolled[0].start, 0.0);
    EXPECT_EQ(scrolled[1].start, 80.0);
    EXPECT_EQ(scrolled[1].end, 160.0);
    EXPECT_EQ(scrolled[2].start, 45.0);
    EXPECT_EQ(ColumnOfTime({0, 160}, 80, 800), 400);
    EXPECT_EQ(ColumnOfTime({10, 20}, 5, 100), -50);
    EXPECT_DOUBLE_EQ(TimeAtColumn({0, 160}, 400, 800), 80.0);
}

std::vector<double> Times(const std::vector<RulerTick>& ticks)
{
    std::vector<double> times;
    for (const RulerTick& t : ticks)
        times.push_back(t.seconds);
    return times;
}

TEST(StripView, TheRulerShowsBeatsBarsOrEveryFewBarsAsTheZoomAllows)
{
    // Close: 200 pixels a beat, every beat labelled.
    const std::vector<RulerTick> close = RulerTicks({10, 12}, 120, 4, 800);
    ASSERT_EQ(close.size(), 5u);
    EXPECT_EQ(Times(close), (std::vector<double>{10, 10.5, 11, 11.5, 12}));
    const char* const closeLabels[] = {"6", "6.2", "6.3", "6.4", "7"};
    for (size_t i = 0; i < close.size(); ++i) {
        EXPECT_EQ(close[i].label, closeLabels[i]);
        EXPECT_EQ(close[i].bar, i == 0 || i == 4);
    }
    // The whole song in 800 pixels: bars 10 pixels apart, a label every 4th bar.
    const std::vector<RulerTick> whole = RulerTicks({0, 160}, 120, 4, 800);
    ASSERT_EQ(whole.size(), 81u);
    EXPECT_EQ(whole[0].label, "1");
    EXPECT_EQ(whole[1].label, "");
    EXPECT_EQ(whole[4].label, "5");
    EXPECT_TRUE(whole[1].bar);
    // In 200 pixels: every 4th bar, a label every 16th.
    const std::vector<RulerTick> narrow = RulerTicks({0, 160}, 120, 4, 200);
    ASSERT_EQ(narrow.size(), 21u);
    EXPECT_EQ(narrow[1].seconds, 8.0);
    EXPECT_EQ(narrow[4].label, "17");
    EXPECT_EQ(narrow[1].label, "");
    EXPECT_TRUE(RulerTicks({0, 160}, 0, 4, 800).empty());  // no tempo, no ruler
}

} // namespace
