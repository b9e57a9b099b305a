/*
 * Turns a time in seconds into a byte position on the step grid, by way of a beat grid or a list
 * of onsets if one is chosen. PlaceOnGrid does the final rounding and limiting for both, so onset
 * placement passes through it too. GridPointFrom and OnsetFrom only find a neighbouring time,
 * which the caller still has to place.
 */
#include "authoring/KGL_Snap.h"

#include "common/KGL_MusicFormat.h"

#include <algorithm>
#include <cmath>

namespace {
// A result of 0 means no beat grid, and callers use it as the sign to fall back to steps or whole
// beats.
int Divisions(SnapGrid grid)
{
    switch (grid) {
    case SnapGrid::Beat:
        return 1;
    case SnapGrid::HalfBeat:
        return 2;
    case SnapGrid::QuarterBeat:
        return 4;
    case SnapGrid::Off:
    case SnapGrid::Onset:
        break;
    }
    return 0;
}

// The last step-grid position a mark may take: before the music's end, so a step still fires it.
int64_t LastStep(uint32_t musicEndBytes, const TimelineClock& clock)
{
    // An unknown length gives a huge limit, leaving the 32-bit range as the bound in PlaceOnGrid.
    if (musicEndBytes == 0)
        return INT64_MAX / 2;
    // Taking 1 off excludes the end itself: music exactly 3 steps long has step 2 as its last.
    return (static_cast<int64_t>(musicEndBytes) - 1) / clock.BytesPerStep();
}
} // namespace

double GridSeconds(SnapGrid grid, double beatsPerMinute)
{
    const int divisions = Divisions(grid);
    if (divisions == 0 || beatsPerMinute <= 0.0)
        return kStepSeconds;
    // At 120 beats a minute a quarter-beat division lasts 60 / 120 / 4 = 0.125 seconds.
    return 60.0 / beatsPerMinute / divisions;
}

uint32_t PlaceOnGrid(double seconds, SnapGrid grid, double beatsPerMinute, uint32_t musicEndBytes,
                     const TimelineClock& clock)
{
    return PlaceOnGrid(seconds, grid, TempoMap(beatsPerMinute, 4), musicEndBytes, clock);
}

uint32_t PlaceOnGrid(double seconds, SnapGrid grid, const TempoMap& tempo, uint32_t musicEndBytes,
                     const TimelineClock& clock)
{
    const double step = static_cast<double>(clock.BytesPerStep());
    const double bytesPerSecond = clock.BytesPerSecond();
    const double endSeconds = musicEndBytes > 0 ? static_cast<double>(musicEndBytes) / bytesPerSecond : HUGE_VAL;
    // Infinite and NaN times become 0, so the rounding below has a finite number to work on.
    double target = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    const double divisions = Divisions(grid);
    if (divisions > 0 && tempo.Valid()) {
        // At 120 beats a minute on half beats, 0.6 s is beat 1.2, or 2.4 divisions; that rounds to
        // 2, which is beat 1 at 0.5 s.
        double point = tempo.SecondsOfBeat(std::round(tempo.BeatAt(target) * divisions) / divisions);
        if (point >= endSeconds)
            point = tempo.SecondsOfBeat(std::ceil(tempo.BeatAt(endSeconds) * divisions - 1.0) / divisions);
        target = std::max(0.0, point);
    } else {
        double point = std::round(target / kStepSeconds) * kStepSeconds;
        if (point >= endSeconds)
            point = std::max(0.0, std::ceil(endSeconds / kStepSeconds - 1.0) * kStepSeconds);
        target = point;
    }
    // Rounding to steps can still push a point up to the end, so the step count has its own limit,
    // which also keeps the byte position within 32 bits.
    const double maxSteps = std::min<double>(static_cast<double>(LastStep(musicEndBytes, clock)),
                                             4294967295.0 / step);
    // A grid point halfway between two steps takes the later one, whatever the rounding of its seconds.
    const double steps = std::clamp(std::floor(target * bytesPerSecond / step + 0.5 + 1e-6), 0.0, std::floor(maxSteps));
    return static_cast<uint32_t>(steps * step);
}

namespace {
// Needs the onsets in ascending order and at least one of them, which both callers check. A tie
// takes the earlier: 1.5 between 1.0 and 2.0 gives 1.0. A time past the last onset gives the last.
size_t NearestOnset(double seconds, std::span<const double> onsets)
{
    const auto after = std::lower_bound(onsets.begin(), onsets.end(), seconds);
    size_t at = static_cast<size_t>(after - onsets.begin());
    if (at == onsets.size() || (at > 0 && seconds - onsets[at - 1] <= onsets[at] - seconds))
        at = at > 0 ? at - 1 : 0;
    return at;
}
} // namespace

uint32_t PlaceOnOnset(double seconds, std::span<const double> onsets, uint32_t musicEndBytes, const TimelineClock& clock)
{
    const double at = onsets.empty() ? seconds : onsets[NearestOnset(seconds, onsets)];
    return PlaceOnGrid(at, SnapGrid::Off, TempoMap(0.0, 4), musicEndBytes, clock);
}

double OnsetFrom(double seconds, std::span<const double> onsets, int away)
{
    if (onsets.empty())
        return seconds;
    // Signed 64-bit arithmetic lets a step back go below 0 before the clamp: from onset 1, moving
    // by -3 stops at onset 0.
    const int64_t at = std::clamp<int64_t>(static_cast<int64_t>(NearestOnset(seconds, onsets)) + away, 0,
                                           static_cast<int64_t>(onsets.size()) - 1);
    return onsets[static_cast<size_t>(at)];
}

double GridPointFrom(double seconds, SnapGrid grid, const TempoMap& tempo, int away)
{
    if (!tempo.Valid())
        return seconds;
    const double divisions = Divisions(grid) > 0 ? Divisions(grid) : 1;
    // Rounding comes before the move, so from beat 3.3 one whole beat forward is 4, not 4.3. The
    // music's end isn't considered here; MoveByGrid leaves that to PlaceOnGrid.
    return tempo.SecondsOfBeat((std::round(tempo.BeatAt(seconds) * divisions) + away) / divisions);
}

bool ParseSnapGrid(const std::string& word, SnapGrid& grid)
{
    if (word == "1")
        grid = SnapGrid::Beat;
    else if (word == "2")
        grid = SnapGrid::HalfBeat;
    else if (word == "4")
        grid = SnapGrid::QuarterBeat;
    else if (word == "off")
        grid = SnapGrid::Off;
    else if (word == "onset")
        grid = SnapGrid::Onset;
    else
        return false;
    // `grid` is written only for a known word, which SetSnap relies on when it refuses.
    return true;
}

const char* SnapGridName(SnapGrid grid)
{
    switch (grid) {
    case SnapGrid::Beat:
        return "1";
    case SnapGrid::HalfBeat:
        return "2";
    case SnapGrid::QuarterBeat:
        return "4";
    case SnapGrid::Onset:
        return "onset";
    case SnapGrid::Off:
        break;
    }
    return "off";
}
