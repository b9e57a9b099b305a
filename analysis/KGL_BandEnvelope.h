#pragma once
// The waveform in three bands for a timeline strip: the loudness (RMS, 0..1 of full scale) of the
// lows (below 250 Hz), the mids and the highs (above 4 kHz) over each engine step (40 ms).
#include <vector>

struct BandEnvelope {
    double stepSeconds = 0.0;
    std::vector<float> low, mid, high;  // one value a step, step 1 first
};

BandEnvelope ThreeBandEnvelope(const std::vector<float>& mono, int rate);

// The loudness of the lows, mids and highs over [from, to) seconds (the mean of the steps it
// overlaps; the step under `from` when the range is shorter than a step), each divided by the
// loudest of the three, so the band that leads is 1; all 0 where the envelope has nothing.
struct BandShares {
    float low = 0.0f, mid = 0.0f, high = 0.0f;
};
BandShares BandSharesBetween(const BandEnvelope& envelope, double from, double to);
