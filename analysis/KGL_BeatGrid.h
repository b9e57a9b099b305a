#pragma once
// The beat grid of a whole song fitted to its onsets: a period and a phase per stretch of
// steady tempo, found by a comb search of the detection function's periodicity and refined by a
// weighted least-squares fit of the onsets that fall on the grid; a stretch ends where the local
// period moves away from its own. The bar's phase and the meter come from the accents
// (low-band rises) on the beats.
#include "analysis/KGL_Onsets.h"

#include <vector>

// The tempo from a beat on: the beat is counted in bars of the song's meter from the first downbeat.
struct TempoChange {
    int bar = 1;
    int beat = 1;
    double beatsPerMinute = 0.0;
    double seconds = 0.0;
};

struct BeatGrid {
    double beatsPerMinute = 0.0;  // at the first downbeat
    double downbeatSeconds = 0.0; // bar 1 beat 1
    int meter = 4;
    double confidence = 0.0;      // the share of the song's beats that an onset falls on, 0..1
    std::vector<TempoChange> changes;  // empty when the tempo holds
    std::vector<double> beats;    // every beat from the first sound to the last, seconds
};

// An empty grid (no tempo) when the onsets show no beat.
BeatGrid FitBeatGrid(const OnsetTrack& track, double durationSeconds);
