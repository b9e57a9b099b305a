/*
 * Finds onsets by feeding the signal to aubio hop by hop, then measures each one against energies
 * computed here. Two series of roughly 1 ms blocks serve that second stage: the plain signal's
 * gives the start of sound, the low-passed signal's gives each onset's bass rise. Strengths and
 * rises are scaled last, since their maxima are known only after every detection is seen. If aubio
 * cannot make the detector, the track comes back with only hopSeconds set.
 */
#include "analysis/KGL_Onsets.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr unsigned kWindow = 1024;
constexpr unsigned kHop = 256;

// The sum of squares of each block of `block` samples.
std::vector<double> BlockEnergy(const std::vector<float>& signal, size_t block)
{
    // The extra block takes the samples left over after the last whole one, and keeps the result
    // non-empty for an empty signal. block must not be 0.
    std::vector<double> energy(signal.size() / block + 1, 0.0);
    for (size_t i = 0; i < signal.size(); ++i)
        energy[i / block] += double(signal[i]) * double(signal[i]);
    return energy;
}

// A one-pole low pass near 200 Hz: the kick and the bass.
std::vector<float> LowBand(const std::vector<float>& mono, int rate)
{
    const double a = std::exp(-2.0 * M_PI * 200.0 / rate);
    std::vector<float> low(mono.size());
    double y1 = 0.0, y2 = 0.0;
    for (size_t i = 0; i < mono.size(); ++i) {
        y1 = (1.0 - a) * mono[i] + a * y1;
        // Filtering the first pass's output again with the same coefficient makes the highs fall
        // off twice as steeply.
        y2 = (1.0 - a) * y1 + a * y2;
        low[i] = static_cast<float>(y2);
    }
    return low;
}

// How much the low band's energy rose over the 30 ms after t against the 30 ms before.
double LowRise(const std::vector<double>& lowMillis, double blockSeconds, double t)
{
    // Blocks outside the signal count as silence, so an onset at the very start is measured
    // against nothing.
    const auto k = static_cast<long>(std::lround(t / blockSeconds));
    double before = 0.0, after = 0.0;
    for (long j = k - 30; j < k; ++j)
        if (j >= 0 && j < long(lowMillis.size()))
            before += lowMillis[size_t(j)];
    for (long j = k; j < k + 30; ++j)
        if (j >= 0 && j < long(lowMillis.size()))
            after += lowMillis[size_t(j)];
    // The roots compare levels rather than energies: 4 before and 9 after give 1. A fall counts as
    // 0.
    return std::max(0.0, std::sqrt(after) - std::sqrt(before));
}

// The start of the first block of ten that is louder than 45 dB below the loudest such block.
double FirstSound(const std::vector<double>& millis, double blockSeconds)
{
    std::vector<double> tens(millis.size() / 10 + 1, 0.0);
    for (size_t i = 0; i < millis.size(); ++i)
        tens[i / 10] += millis[i];
    // The 3.16e-5 below is 10 to the power -4.5, which is 45 dB down in energy.
    const double loudest = *std::max_element(tens.begin(), tens.end());
    for (size_t i = 0; i < tens.size(); ++i)
        if (tens[i] > loudest * 3.16e-5 && loudest > 0.0)
            return double(i) * 10.0 * blockSeconds;
    return 0.0;
}

} // namespace

OnsetTrack DetectOnsets(const std::vector<float>& mono, int rate)
{
    OnsetTrack track;
    track.hopSeconds = double(kHop) / rate;
    aubio_onset_t* detector = new_aubio_onset("specflux", kWindow, kHop, static_cast<uint_t>(rate));
    if (!detector)
        return track;
    aubio_onset_set_threshold(detector, 0.2f);
    aubio_onset_set_minioi_ms(detector, 40.0f);
    aubio_onset_set_silence(detector, -60.0f);
    fvec_t* in = new_fvec(kHop);
    fvec_t* out = new_fvec(1);
    std::vector<std::pair<double, double>> found;  // seconds, detection value
    // The last hop is padded with zeros, because aubio takes a full hop each time.
    for (size_t at = 0; at < mono.size(); at += kHop) {
        for (size_t i = 0; i < kHop; ++i)
            in->data[i] = at + i < mono.size() ? mono[at + i] : 0.0f;
        aubio_onset_do(detector, in, out);
        const double value = aubio_onset_get_descriptor(detector);
        // Stored for every hop, onset or not, so an index times hopSeconds gives a place in the
        // song.
        track.detection.push_back(value);
        if (out->data[0] != 0.0f)
            found.emplace_back(double(aubio_onset_get_last_s(detector)), value);
    }
    del_fvec(in);
    del_fvec(out);
    del_aubio_onset(detector);

    // Rounds down, so rate must be at least 1000. At 44100 a block is 44 samples, or 0.9977 ms;
    // blockSeconds keeps that true length, as assuming 1 ms would be about 0.4 s out after three
    // minutes.
    const size_t millisecond = static_cast<size_t>(rate / 1000);
    const double blockSeconds = double(millisecond) / rate;
    const std::vector<double> millis = BlockEnergy(mono, millisecond);
    const std::vector<double> lowMillis = BlockEnergy(LowBand(mono, rate), millisecond);
    track.soundBegins = FirstSound(millis, blockSeconds);
    // Starting just above zero keeps the divisions below defined when each value is 0.
    double loudest = 1e-12, lowest = 1e-12;
    for (const auto& [seconds, value] : found) {
        Onset onset;
        onset.seconds = seconds;
        onset.strength = value;
        onset.low = LowRise(lowMillis, blockSeconds, onset.seconds);
        loudest = std::max(loudest, value);
        lowest = std::max(lowest, onset.low);
        // An onset within 20 ms of the last kept one is dropped, yet it has already counted
        // towards the maxima, so the strongest kept onset may end below 1.
        if (track.onsets.empty() || onset.seconds > track.onsets.back().seconds + 0.02)
            track.onsets.push_back(onset);
    }
    for (Onset& onset : track.onsets) {
        onset.strength /= loudest;
        onset.low /= lowest;
    }
    return track;
}
