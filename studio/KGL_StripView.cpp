/*
 * Computes the strip's spans, columns and ruler ticks from plain values, keeping no state between
 * calls. Zooming and scrolling both end in KeptInside, so the limits of the music are applied in
 * one place, and FollowHead scrolls through the same path. RulerTicks takes its spacing from the
 * zoom and the tempo map, then walks whole sixteenths across the span.
 */
#include "studio/KGL_StripView.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kLabelPixels = 36.0;  // room a label needs

// Shortens the span first and shifts it second: 8..12 in 10 seconds of music keeps its length 4
// and becomes 6..10. Music shorter than the shortest span starts at 0 and may leave room on the
// right.
StripSpan KeptInside(StripSpan span, double lengthSeconds)
{
    const double length = std::min(span.Length(), std::max(lengthSeconds, kStripShortestSpan));
    double start = std::clamp(span.start, 0.0, std::max(0.0, lengthSeconds - length));
    return {start, start + length};
}
} // namespace

StripSpan ZoomAround(StripSpan span, double pointerSeconds, double factor, double lengthSeconds)
{
    // Written as negated comparisons so that NaN lands here too, before the division by the span's
    // length.
    if (!(factor > 0.0) || !(span.Length() > 0.0))
        return KeptInside(span, lengthSeconds);
    const double longest = std::max(lengthSeconds, kStripShortestSpan);
    const double length = std::clamp(span.Length() * factor, kStripShortestSpan, longest);
    // The pointer's share of the span stays the same: 10..20 with the pointer at 12.5 and factor
    // 0.5 has share 0.25, so the new length 5 starts at 11.25.
    const double share = std::clamp((pointerSeconds - span.start) / span.Length(), 0.0, 1.0);
    const double start = pointerSeconds - share * length;
    return KeptInside({start, start + length}, lengthSeconds);
}

StripSpan ScrollBy(StripSpan span, double seconds, double lengthSeconds)
{
    return KeptInside({span.start + seconds, span.end + seconds}, lengthSeconds);
}

StripSpan FollowHead(StripSpan span, double headSeconds, double lengthSeconds)
{
    if (headSeconds >= span.start && headSeconds <= span.end)
        return span;
    return ScrollBy(span, headSeconds - span.Length() * 0.25 - span.start, lengthSeconds);
}

double TimeAtColumn(StripSpan span, double column, int columns)
{
    return columns > 0 ? span.start + span.Length() * column / columns : span.start;
}

int ColumnOfTime(StripSpan span, double seconds, int columns)
{
    if (columns <= 0 || !(span.Length() > 0.0))
        return 0;
    // Rounds down rather than toward zero, so a time just left of the strip gives -1 and not
    // column 0.
    return static_cast<int>(std::floor((seconds - span.start) / span.Length() * columns));
}

std::vector<RulerTick> RulerTicks(StripSpan span, double beatsPerMinute, int beatsPerBar, int columns, double minPixels)
{
    return RulerTicks(span, TempoMap(beatsPerMinute, beatsPerBar), columns, minPixels);
}

std::vector<RulerTick> RulerTicks(StripSpan span, const TempoMap& tempo, int columns, double minPixels)
{
    std::vector<RulerTick> ticks;
    const int beatsPerBar = tempo.BeatsPerBar();
    if (!tempo.Valid() || columns <= 0 || !(span.Length() > 0.0))
        return ticks;
    // The density comes from the fastest tempo the span holds: no tick crowds another.
    const double firstBeat = tempo.BeatAt(span.start), lastBeat = tempo.BeatAt(span.end);
    double fastest = tempo.BeatsPerMinuteAt(span.start);
    for (const TempoStretch& change : tempo.Changes())
        if (change.beat > firstBeat && change.beat < lastBeat)
            fastest = std::max(fastest, change.beatsPerMinute);
    // At 120 beats a minute, 10 seconds over 1000 columns give 50 pixels a beat and 12.5 a
    // sixteenth, enough for sixteenth ticks at the default spacing.
    const double pixelsPerBeat = 60.0 / fastest / span.Length() * columns;
    const bool everySixteenth = pixelsPerBeat / 4.0 >= minPixels;
    const bool everyBeat = pixelsPerBeat >= minPixels;
    long barsApart = 1;
    while (!everyBeat && pixelsPerBeat * beatsPerBar * static_cast<double>(barsApart) < minPixels)
        barsApart *= 2;
    const long sixteenthsApart = everySixteenth ? 1 : everyBeat ? 4 : barsApart * beatsPerBar * 4;
    // Starts from the tick spacing and doubles, so a labelled bar has a tick. With 4 pixels a bar
    // and the default spacing, ticks stand 2 bars apart and labels 16.
    long labelBars = barsApart;
    while (pixelsPerBeat * beatsPerBar * static_cast<double>(labelBars) < kLabelPixels)
        labelBars *= 2;
    const bool labelBeats = pixelsPerBeat >= kLabelPixels;
    const long barSixteenths = 4L * beatsPerBar;
    // Counts whole multiples from beat 0, so ticks stay put on the music while the strip scrolls.
    // The small tolerance keeps a tick that rounding puts just outside an edge.
    for (long n = static_cast<long>(std::ceil(firstBeat * 4.0 / static_cast<double>(sixteenthsApart) - 1e-9)) * sixteenthsApart;
         static_cast<double>(n) / 4.0 <= lastBeat + 1e-9; n += sixteenthsApart) {
        // Rounds the bar down before the downbeat as well: in four-beat bars n = -1 is bar -1,
        // sixteenth 15, where plain division would give bar 0 and a negative remainder.
        const long bar = n >= 0 ? n / barSixteenths : -((-n + barSixteenths - 1) / barSixteenths);
        const long inBar = n - bar * barSixteenths;
        RulerTick tick;
        tick.seconds = tempo.SecondsOfBeat(static_cast<double>(n) / 4.0);
        tick.bar = inBar == 0;
        tick.sixteenth = inBar % 4 != 0;
        if (tick.bar && bar % labelBars == 0)
            tick.label = std::to_string(bar + 1);
        else if (labelBeats && !tick.sixteenth)
            tick.label = std::to_string(bar + 1) + "." + std::to_string(inBar / 4 + 1);
        ticks.push_back(tick);
    }
    return ticks;
}
