#pragma once
// The waveform in three bands for a timeline strip: the loudness (RMS, 0..1 of full scale) of the
// lows (below 250 Hz), the mids and the highs (above 4 kHz) over each engine step (40 ms).
#include <vector>

struct BandEnvelope {
    double stepSeconds = 0.0;
    std::vector<float> low, mid, high;  // one value a step, step 1 first
};

BandEnvelope ThreeBandEnvelope(const std::vector<float>& mono, int rate);
