/*
 * Splits a mono signal into lows, mids and highs, reduces each to one RMS value a step, and
 * compares the bands over a range of steps. The filters remember earlier samples, so the signal
 * must pass through them in order, each sample once.
 */
#include "analysis/KGL_BandEnvelope.h"

#include "common/KGL_MusicFormat.h"

#include <algorithm>
#include <cmath>

namespace {

// A second-order section of the audio cookbook's low or high pass at Q = 1/sqrt(2).
class Biquad {
public:
    Biquad(double cutoff, int rate, bool highPass)
    {
        const double w = 2.0 * M_PI * cutoff / rate;
        const double alpha = std::sin(w) / std::sqrt(2.0);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double gain = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        // Dividing every coefficient by a0 here spares the recurrence that division for each
        // sample.
        b0 = gain / a0;
        b1 = (highPass ? -2.0 * gain : 2.0 * gain) / a0;
        b2 = gain / a0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double operator()(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older values move first; the other way round x2 and y2 would receive the new sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

} // namespace

BandEnvelope ThreeBandEnvelope(const std::vector<float>& mono, int rate)
{
    BandEnvelope envelope;
    envelope.stepSeconds = kStepSeconds;
    if (rate <= 0)
        return envelope;
    const auto step = static_cast<size_t>(rate / kStepsPerSecond);
    // Two sections in series double the slope to 24 dB an octave; each needs its own object for
    // its own history.
    Biquad lowA(250.0, rate, false), lowB(250.0, rate, false);
    Biquad highA(4000.0, rate, true), highB(4000.0, rate, true);
    double low = 0, mid = 0, high = 0;
    size_t count = 0;
    auto flush = [&] {
        envelope.low.push_back(static_cast<float>(std::sqrt(low / double(count))));
        envelope.mid.push_back(static_cast<float>(std::sqrt(mid / double(count))));
        envelope.high.push_back(static_cast<float>(std::sqrt(high / double(count))));
        low = mid = high = 0;
        count = 0;
    };
    for (const float sample : mono) {
        const double l = lowB(lowA(sample));
        const double h = highB(highA(sample));
        // The mids are the remainder, so the three bands add up to the sample.
        const double m = sample - l - h;
        low += l * l;
        mid += m * m;
        high += h * h;
        if (++count == step)
            flush();
    }
    // A shorter last step is averaged over its own count; the test keeps flush from dividing by
    // zero.
    if (count)
        flush();
    return envelope;
}

BandShares BandSharesBetween(const BandEnvelope& envelope, double from, double to)
{
    const size_t steps = std::min({envelope.low.size(), envelope.mid.size(), envelope.high.size()});
    if (steps == 0 || envelope.stepSeconds <= 0.0 || to < from)
        return {};
    const auto stepAt = [&](double seconds) {
        // Clamped before the cast, since converting a negative double to size_t is undefined.
        return static_cast<size_t>(std::clamp(std::floor(seconds / envelope.stepSeconds), 0.0, double(steps)));
    };
    const size_t first = stepAt(from);
    // Takes at least one step: with 0.04 s steps, 0.10 and 0.11 both give 2, so end becomes 3.
    const size_t end = std::max(stepAt(to), first + 1);
    if (first >= steps)
        return {};
    double low = 0.0, mid = 0.0, high = 0.0;
    for (size_t i = first; i < std::min(end, steps); ++i) {
        low += envelope.low[i];
        mid += envelope.mid[i];
        high += envelope.high[i];
    }
    const double loudest = std::max({low, mid, high});
    if (loudest <= 0.0)
        return {};
    // Sums serve as well as means, because the shared count cancels: 2, 1 and 0.5 give 1, 0.5 and
    // 0.25.
    return {float(low / loudest), float(mid / loudest), float(high / loudest)};
}
