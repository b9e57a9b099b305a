/*
 * Converts between seconds and beats over constant-tempo stretches. Each stretch stores its start
 * in both units, so a lookup scans back from the last one to the stretch in force and extrapolates
 * linearly from there. ChangeAt appends only later beats, which keeps both orders rising for those
 * scans.
 */
#include "common/KGL_TempoMap.h"

#include <cmath>

namespace {
// A beat a hair below a whole one is that whole one: times written to the millisecond land there.
constexpr double kBeatTolerance = 1e-9;

// Rounds down where / truncates toward zero: -1 by 4 gives -1, not 0.
int64_t FloorDivide(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
} // namespace

TempoMap::TempoMap(double beatsPerMinute, int bar, double downbeatSeconds)
    : beatsPerBar(bar), downbeat(downbeatSeconds), stretches{TempoStretch{0.0, beatsPerMinute, 0.0}}
{
}

bool TempoMap::ChangeAt(double beat, double beatsPerMinute)
{
    // Written as negations so that NaN is refused too.
    if (!(beat > stretches.back().beat) || !(beatsPerMinute > 0.0) || !std::isfinite(beat))
        return false;
    const TempoStretch& last = stretches.back();
    // Beat 8 after a 120 start falls 4 seconds after the downbeat.
    const double seconds = last.seconds + (beat - last.beat) * 60.0 / last.beatsPerMinute;
    stretches.push_back({beat, beatsPerMinute, seconds});
    return true;
}

const TempoStretch& TempoMap::StretchOfBeat(double beat) const
{
    size_t i = stretches.size() - 1;
    while (i > 0 && beat < stretches[i].beat)
        --i;
    return stretches[i];
}

double TempoMap::SecondsOfBeat(double beat) const
{
    const TempoStretch& s = StretchOfBeat(beat);
    return downbeat + (s.seconds + (beat - s.beat) * 60.0 / s.beatsPerMinute);
}

double TempoMap::BeatAt(double seconds) const
{
    const double after = seconds - downbeat;
    size_t i = stretches.size() - 1;
    while (i > 0 && after < stretches[i].seconds)
        --i;
    const TempoStretch& s = stretches[i];
    return (after - s.seconds) * s.beatsPerMinute / 60.0 + s.beat;
}

double TempoMap::BeatOf(const BarBeat& at) const
{
    // Bar 2 beat 3 of four-beat bars is beat 6.
    const int64_t wholeBeats = (at.bar - 1) * beatsPerBar + (at.beat - 1);
    return static_cast<double>(wholeBeats) + static_cast<double>(at.sixteenth - 1) / 4.0;
}

BarBeat TempoMap::BarBeatAt(double seconds) const
{
    const double beat = BeatAt(seconds);
    // Beat -0.25 is sixteenth -1: in four-beat bars, bar 0 beat 4 sixteenth 4.
    const int64_t sixteenths = static_cast<int64_t>(std::floor(4.0 * (beat + kBeatTolerance)));
    const int64_t wholeBeats = FloorDivide(sixteenths, 4);
    const int64_t bar = FloorDivide(wholeBeats, beatsPerBar);
    return {bar + 1, wholeBeats - bar * beatsPerBar + 1, sixteenths - wholeBeats * 4 + 1};
}

double TempoMap::BeatsPerMinuteAt(double seconds) const
{
    const double after = seconds - downbeat;
    size_t i = stretches.size() - 1;
    // A time exactly on a change already gets the new tempo.
    while (i > 0 && after < stretches[i].seconds)
        --i;
    return stretches[i].beatsPerMinute;
}
