// The strip's geometry: the wheel zooms around the pointer within the music, from the whole
// song to three steps; the ruler thins out to bars, and every few bars, as the zoom widens.
#include "studio/KGL_StripView.h"

#include <gtest/gtest.h>

#include <cmath>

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
    // Close: 200 pixels a beat, every beat labelled, the sixteenths between them unlabelled.
    const std::vector<RulerTick> all = RulerTicks({10, 12}, 120, 4, 800);
    ASSERT_EQ(all.size(), 17u);
    std::vector<RulerTick> close;
    for (const RulerTick& tick : all) {
        EXPECT_EQ(tick.sixteenth, !tick.bar && (tick.seconds - 10.0) * 2.0 != std::floor((tick.seconds - 10.0) * 2.0));
        if (tick.sixteenth)
            EXPECT_EQ(tick.label, "");
        else
            close.push_back(tick);
    }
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

// The ruler counts from the downbeat through the tempo changes: bar 1 where the music's first
// downbeat is, bars before it numbered 0, -1, ...; beats a second apart after a change to 60.
TEST(StripView, TheRulerFollowsTheDownbeatAndTheTempoMap)
{
    TempoMap tempo(120.0, 4, 1.25);
    ASSERT_TRUE(tempo.ChangeAt(8.0, 60.0));  // bar 3, at 5.25 s
    const std::vector<RulerTick> start = RulerTicks({0, 2}, tempo, 100);  // 50 pixels a beat
    std::vector<RulerTick> beats;
    for (const RulerTick& tick : start)
        if (!tick.sixteenth)
            beats.push_back(tick);
    EXPECT_EQ(Times(beats), (std::vector<double>{0.25, 0.75, 1.25, 1.75}));
    ASSERT_EQ(beats.size(), 4u);
    EXPECT_TRUE(beats[2].bar);
    EXPECT_EQ(beats[2].label, "1");
    EXPECT_FALSE(beats[1].bar);
    const std::vector<RulerTick> change = RulerTicks({4.25, 7.25}, tempo, 120);  // 40 pixels a beat at 60
    EXPECT_EQ(Times(change), (std::vector<double>{4.25, 4.75, 5.25, 6.25, 7.25}));
    ASSERT_EQ(change.size(), 5u);
    EXPECT_EQ(change[2].label, "3");
}

} // namespace

// A zoomed strip follows the play head: a jump (a seek while paused too) or the playing out of
// the span brings a span as long with the head a quarter in; inside it the span stays.
TEST(StripView, AZoomedStripFollowsThePlayHeadOutOfItsSpan)
{
    const struct {
        double head;
        StripSpan expected;
    } cases[] = {
        {12.0, {10.0, 14.0}},   // inside: unchanged
        {14.0, {10.0, 14.0}},   // on the edge: unchanged
        {60.0, {59.0, 63.0}},   // a seek forward
        {2.0, {1.0, 5.0}},      // back
        {0.5, {0.0, 4.0}},      // kept inside the music at its start
        {179.9, {176.0, 180.0}},  // and at its end
    };
    for (const auto& c : cases) {
        const StripSpan shown = FollowHead({10.0, 14.0}, c.head, 180.0);
        EXPECT_NEAR(shown.start, c.expected.start, 1e-9) << c.head;
        EXPECT_NEAR(shown.end, c.expected.end, 1e-9) << c.head;
    }
}
