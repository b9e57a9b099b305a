#pragma once
// The geometry of the studio's timeline strip: which span of the music it shows, how the wheel
// zooms it around the pointer and a drag scrolls it, where a time falls among its columns, and
// the bar/beat ruler drawn over it (as dense as the zoom leaves room for).
#include "common/KGL_TempoMap.h"

#include <string>
#include <vector>

struct StripSpan {
    double start = 0.0;  // seconds at the strip's left edge
    double end = 0.0;    // seconds at its right edge
    double Length() const { return end - start; }
};

inline constexpr double kStripShortestSpan = 0.12;  // three steps: the closest zoom

// The span zoomed by `factor` (below 1 in, above 1 out) with the time under the pointer kept
// under it; never shorter than kStripShortestSpan, never longer than the music, kept inside it.
StripSpan ZoomAround(StripSpan span, double pointerSeconds, double factor, double lengthSeconds);
// The span moved by `seconds`, kept inside the music.
StripSpan ScrollBy(StripSpan span, double seconds, double lengthSeconds);
// The span that shows the play head: the same span when it holds `headSeconds`, else one as long
// with the head a quarter in from its left (kept inside the music), so a zoomed strip follows
// every jump and the playing.
StripSpan FollowHead(StripSpan span, double headSeconds, double lengthSeconds);
// The time at the left edge of a column, and the column a time falls in (may lie outside 0..columns-1).
double TimeAtColumn(StripSpan span, double column, int columns);
int ColumnOfTime(StripSpan span, double seconds, int columns);

struct RulerTick {
    double seconds = 0.0;
    bool bar = false;   // a bar line (else a beat, or a sixteenth)
    bool sixteenth = false;  // a sixteenth between beats
    std::string label;  // "17" on labelled bars, "17.3" on beats when zoomed in far enough; else empty
};

// The ruler's ticks inside the span, counted through the tempo map from its downbeat: every
// sixteenth when sixteenths are at least minPixels apart, else every beat when beats are, else
// every bar, or every 2nd, 4th, ... bar; labels where they have room. None without a tempo.
std::vector<RulerTick> RulerTicks(StripSpan span, const TempoMap& tempo, int columns, double minPixels = 6.0);
// The same at one tempo from 0.
std::vector<RulerTick> RulerTicks(StripSpan span, double beatsPerMinute, int beatsPerBar, int columns,
                                  double minPixels = 6.0);
