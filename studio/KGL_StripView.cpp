#include "studio/KGL_StripView.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kLabelPixels = 36.0;  // room a label needs

StripSpan KeptInside(StripSpan span, double lengthSeconds)
{
    const double length = std::min(span.Length(), std::max(lengthSeconds, kStripShortestSpan));
    double start = std::clamp(span.start, 0.0, std::max(0.0, lengthSeconds - length));
    return {start, start + length};
}
} // namespace

StripSpan ZoomAround(StripSpan span, double pointerSeconds, double factor, double lengthSeconds)
{
    if (!(factor > 0.0) || !(span.Length() > 0.0))
        return KeptInside(span, lengthSeconds);
    const double longest = std::max(lengthSeconds, kStripShortestSpan);
    const double length = std::clamp(span.Length() * factor, kStripShortestSpan, longest);
    const double share = std::clamp((pointerSeconds - span.start) / span.Length(), 0.0, 1.0);
    const double start = pointerSeconds - share * length;
    return KeptInside({start, start + length}, lengthSeconds);
}

StripSpan ScrollBy(StripSpan span, double seconds, double lengthSeconds)
{
    return KeptInside({span.start + seconds, span.end + seconds}, lengthSeconds);
}

double TimeAtColumn(StripSpan span, double column, int columns)
{
    return columns > 0 ? span.start + span.Length() * column / columns : span.start;
}

int ColumnOfTime(StripSpan span, double seconds, int columns)
{
    if (columns <= 0 || !(span.Length() > 0.0))
        return 0;
    return static_cast<int>(std::floor((seconds - span.start) / span.Length() * columns));
}

std::vector<RulerTick> RulerTicks(StripSpan span, double beatsPerMinute, int beatsPerBar, int columns, double minPixels)
{
    std::vector<RulerTick> ticks;
    if (beatsPerMinute <= 0.0 || beatsPerBar <= 0 || columns <= 0 || !(span.Length() > 0.0))
        return ticks;
    const double beat = 60.0 / beatsPerMinute;
    const double pixelsPerBeat = beat / span.Length() * columns;
    const bool everyBeat = pixelsPerBeat >= minPixels;
    long barsApart = 1;
    while (!everyBeat && pixelsPerBeat * beatsPerBar * static_cast<double>(barsApart) < minPixels)
        barsApart *= 2;
    const long beatsApart = everyBeat ? 1 : barsApart * beatsPerBar;
    long labelBars = barsApart;
    while (pixelsPerBeat * beatsPerBar * static_cast<double>(labelBars) < kLabelPixels)
        labelBars *= 2;
    const bool labelBeats = pixelsPerBeat >= kLabelPixels;
    for (long n = static_cast<long>(std::ceil(span.start / beat / static_cast<double>(beatsApart) - 1e-9)) * beatsApart;
         static_cast<double>(n) * beat <= span.end + 1e-9; n += beatsApart) {
        const long bar = n / beatsPerBar;
        const long inBar = n % beatsPerBar;
        RulerTick tick;
        tick.seconds = static_cast<double>(n) * beat;
        tick.bar = inBar == 0;
        if (tick.bar && bar % labelBars == 0)
            tick.label = std::to_string(bar + 1);
        else if (labelBeats)
            tick.label = std::to_string(bar + 1) + "." + std::to_string(inBar + 1);
        ticks.push_back(tick);
    }
    return ticks;
}
