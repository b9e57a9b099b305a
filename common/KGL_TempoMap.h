#pragma once
// The music's own time: where bar 1 beat 1 falls (the downbeat), how many beats a bar holds and
// the tempo from each beat on. Every reckoning of bar.beat against seconds goes through here: the
// text timeline's compiler and decompiler, the studio's grid, ruler, snapping and bar.beat display.
// Beats are counted from the downbeat (beat 0 is bar 1 beat 1); before the downbeat the first
// tempo runs backwards, so those beats are negative.
#include <cstdint>
#include <string>
#include <vector>

// The tempo from `beat` on; `seconds` is where that beat falls after the downbeat.
struct TempoStretch {
    double beat = 0.0;
    double beatsPerMinute = 120.0;
    double seconds = 0.0;
};

struct BarBeat {
    int64_t bar = 1;        // from 1; 0 and below before the downbeat
    int64_t beat = 1;       // 1..beatsPerBar
    int64_t sixteenth = 1;  // 1..4
};

class TempoMap {
public:
    TempoMap() = default;
    TempoMap(double beatsPerMinute, int beatsPerBar, double downbeatSeconds = 0.0);

    double BeatsPerMinute() const { return stretches.front().beatsPerMinute; }
    int BeatsPerBar() const { return beatsPerBar; }
    double DownbeatSeconds() const { return downbeat; }
    // The changes after the first tempo, in beat order.
    std::vector<TempoStretch> Changes() const { return {stretches.begin() + 1, stretches.end()}; }
    bool Valid() const { return BeatsPerMinute() > 0.0 && beatsPerBar > 0; }

    // A new tempo from `beat` on; false (the map as it was) unless the beat lies after the last
    // change's and the tempo is above 0.
    bool ChangeAt(double beat, double beatsPerMinute);

    // The music time of a beat counted from the downbeat, and the beat at a music time.
    double SecondsOfBeat(double beat) const;
    double BeatAt(double seconds) const;
    // The beat (from the downbeat) of bar.beat.sixteenth, each counted from 1.
    double BeatOf(const BarBeat& at) const;
    double SecondsOf(const BarBeat& at) const { return SecondsOfBeat(BeatOf(at)); }
    // The bar, beat and sixteenth a music time lies in.
    BarBeat BarBeatAt(double seconds) const;
    // The tempo in force at a music time.
    double BeatsPerMinuteAt(double seconds) const;

private:
    const TempoStretch& StretchOfBeat(double beat) const;

    int beatsPerBar = 4;
    double downbeat = 0.0;
    std::vector<TempoStretch> stretches{TempoStretch{}};
};
