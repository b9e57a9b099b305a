#pragma once
// The onsets of a mono signal through aubio's spectral-flux detector: each onset's time (as
// aubio places it, its detection delay taken off), its strength and its low band's rise, and the
// detection function itself, a value per hop, for the beat grid's period search.
#include <vector>

struct Onset {
    double seconds = 0.0;
    double strength = 0.0;  // the detection function's peak at the onset, relative to the song's loudest
    double low = 0.0;       // how much the low band (below 200 Hz) rose at it, relative to the song's most
};

struct OnsetTrack {
    std::vector<Onset> onsets;  // in time order
    std::vector<double> detection;  // the detection function, one value a hop
    double hopSeconds = 0.0;
    double soundBegins = 0.0;  // the first 10 ms louder than 45 dB below the loudest (0 in silence)
};

// mono: the samples at `rate`, -1..1.
OnsetTrack DetectOnsets(const std::vector<float>& mono, int rate);
