#include "analysis/KGL_BeatGrid.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double kSlowestBpm = 50.0;
constexpr double kFastestBpm = 220.0;
constexpr double kWindowSeconds = 8.0;
constexpr double kWindowHopSeconds = 2.0;
constexpr double kSameTempo = 0.04;  // local periods within 4 % are one tempo

struct Line {
    double phase = 0.0;   // the time of beat 0
    double period = 0.0;
    double At(double n) const { return phase + n * period; }
    double Index(double t) const { return std::round((t - phase) / period); }
    double Distance(double t) const { return std::fabs(t - At(Index(t))); }
};

// The detection function with its running mean taken off and the dips cut: what is left are
// the rises, whose autocorrelation shows the beat.
std::vector<double> Peaks(const std::vector<double>& detection, double hopSeconds)
{
    const auto half = static_cast<long>(std::lround(0.25 / hopSeconds));
    std::vector<double> sum(detection.size() + 1, 0.0);
    for (size_t i = 0; i < detection.size(); ++i)
        sum[i + 1] = sum[i] + detection[i];
    std::vector<double> peaks(detection.size());
    for (size_t i = 0; i < detection.size(); ++i) {
        const long a = std::max(0L, long(i) - half);
        const long b = std::min(long(detection.size()), long(i) + half + 1);
        const double mean = (sum[size_t(b)] - sum[size_t(a)]) / double(b - a);
        peaks[i] = std::max(0.0, detection[i] - mean);
    }
    return peaks;
}

double Autocorrelation(const std::vector<double>& x, size_t first, size_t last, size_t lag)
{
    double total = 0.0;
    for (size_t i = first; i + lag < last; ++i)
        total += x[i] * x[i + lag];
    return total;
}

// The tempo prior: a log-normal around 120 beats a minute, an octave wide.
double Prior(double bpm)
{
    const double octaves = std::log2(bpm / 120.0);
    return std::exp(-0.5 * octaves * octaves);
}

struct PeriodEstimate {
    double seconds = 0.0;
    double salience = 0.0;  // the comb's peak against the signal's energy
};

// The best beat period in [shortest, longest] seconds over hops [first, last).
PeriodEstimate BestPeriod(const std::vector<double>& peaks, double hop, size_t first, size_t last, double shortest,
                          double longest)
{
    const auto minLag = static_cast<size_t>(std::max(2.0, std::floor(shortest / hop)));
    const auto maxLag = static_cast<size_t>(std::ceil(longest / hop));
    std::vector<double> ac(2 * maxLag + 3, 0.0);
    for (size_t lag = 0; lag < ac.size(); ++lag)
        ac[lag] = Autocorrelation(peaks, first, last, lag);
    if (ac[0] <= 0.0)
        return {};
    auto score = [&](size_t lag) {
        return Prior(60.0 / (double(lag) * hop)) * (ac[lag] + 0.5 * ac[2 * lag]);
    };
    size_t best = minLag;
    for (size_t lag = minLag; lag <= maxLag; ++lag)
        if (score(lag) > score(best))
            best = lag;
    double offset = 0.0;
    if (best > minLag && best < maxLag) {
        const double a = ac[best - 1], b = ac[best], c = ac[best + 1];
        const double denominator = a - 2.0 * b + c;
        if (denominator < 0.0)
            offset = std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5);
    }
    return {(double(best) + offset) * hop, ac[best] / ac[0]};
}

struct Window {
    double centre = 0.0;
    PeriodEstimate period;
};

std::vector<Window> LocalPeriods(const std::vector<double>& peaks, double hop, double globalPeriod)
{
    std::vector<Window> windows;
    const double length = double(peaks.size()) * hop;
    for (double start = 0.0; start + kWindowSeconds <= length + kWindowHopSeconds; start += kWindowHopSeconds) {
        const auto first = static_cast<size_t>(start / hop);
        const auto last = std::min(peaks.size(), static_cast<size_t>((start + kWindowSeconds) / hop));
        Window window;
        window.centre = std::min(start + kWindowSeconds / 2.0, length);
        window.period = BestPeriod(peaks, hop, first, last, globalPeriod * 0.7, globalPeriod * 1.45);
        windows.push_back(window);
    }
    return windows;
}

struct Stretch {
    double begin = 0.0;  // seconds, where its windows begin to tell it
    double end = 0.0;
    double period = 0.0;
    Line line;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Runs of windows of one local period; runs too short to be a tempo of their own join the one before.
std::vector<Stretch> Stretches(const std::vector<Window>& windows, double globalPeriod, double duration)
{
    std::vector<std::vector<const Window*>> runs;
    for (const Window& window : windows) {
        if (window.period.salience < 0.05 || window.period.seconds <= 0.0)
            continue;
        if (!runs.empty()) {
            std::vector<double> periods;
            for (const Window* w : runs.back())
                periods.push_back(w->period.seconds);
            const double median = Median(periods);
            if (std::fabs(window.period.seconds / median - 1.0) < kSameTempo) {
                runs.back().push_back(&window);
                continue;
            }
        }
        runs.push_back({&window});
    }
    std::vector<Stretch> stretches;
    for (const auto& run : runs) {
        std::vector<double> periods;
        for (const Window* w : run)
            periods.push_back(w->period.seconds);
        const double median = Median(periods);
        const bool tooShort = run.size() < 4;
        if (!stretches.empty() && (tooShort || std::fabs(median / stretches.back().period - 1.0) < kSameTempo)) {
            stretches.back().end = run.back()->centre;
            continue;
        }
        if (tooShort && stretches.empty() && &run != &runs.back())
            continue;  // a short start belongs to what follows
        stretches.push_back({run.front()->centre, run.back()->centre, median, {}});
    }
    if (stretches.empty())
        stretches.push_back({0.0, duration, globalPeriod, {}});
    stretches.front().begin = 0.0;
    stretches.back().end = duration;
    return stretches;
}

// The phase of a comb of `period` that the onsets in [begin, end) fall on most.
double BestPhase(const std::vector<Onset>& onsets, double period, double begin, double end)
{
    double best = 0.0, bestScore = -1.0;
    for (double phase = 0.0; phase < period; phase += 0.001) {
        const Line line{phase, period};
        double score = 0.0;
        for (const Onset& onset : onsets) {
            if (onset.seconds < begin || onset.seconds >= end)
                continue;
            const double d = line.Distance(onset.seconds) / 0.03;
            if (d < 1.0)
                score += (onset.strength + onset.low) * (1.0 - d * d);
        }
        if (score > bestScore) {
            bestScore = score;
            best = phase;
        }
    }
    return best;
}

// A weighted least-squares fit of the onsets in [begin, end) within `tolerance` of the line's beats.
bool Refit(const std::vector<Onset>& onsets, double begin, double end, double tolerance, Line& line)
{
    double sw = 0, sn = 0, st = 0, snn = 0, snt = 0;
    int used = 0;
    for (const Onset& onset : onsets) {
        if (onset.seconds < begin || onset.seconds >= end || line.Distance(onset.seconds) > tolerance)
            continue;
        const double w = onset.strength + onset.low + 1e-3;
        const double n = line.Index(onset.seconds);
        sw += w;
        sn += w * n;
        st += w * onset.seconds;
        snn += w * n * n;
        snt += w * n * onset.seconds;
        ++used;
    }
    const double det = sw * snn - sn * sn;
    if (used < 3 || det <= 1e-12)
        return false;
    const double period = (sw * snt - sn * st) / det;
    if (!(period > line.period * 0.8 && period < line.period * 1.25) || period < 0.8 * 60.0 / kFastestBpm ||
        period > 1.25 * 60.0 / kSlowestBpm)
        return false;
    line.period = period;
    line.phase = (st - period * sn) / sw;
    return true;
}

// The grid of one stretch: the phase found around its middle, then fitted over a span that doubles
// until it covers the stretch, so that a period known to a per cent never loses the beats far off.
Line FitStretch(const std::vector<Onset>& onsets, double begin, double end, double period)
{
    const double middle = (begin + end) / 2.0;
    double half = std::min(4.0, (end - begin) / 2.0);
    Line line{BestPhase(onsets, period, middle - half, middle + half), period};
    for (;;) {
        const double a = std::max(begin, middle - half), b = std::min(end, middle + half);
        for (int pass = 0; pass < 3; ++pass)
            Refit(onsets, a, b, 0.12 * line.period, line);
        if (a <= begin && b >= end)
            break;
        half *= 2.0;
    }
    for (int pass = 0; pass < 3; ++pass)
        Refit(onsets, begin, end, 0.08 * line.period, line);
    return line;
}

// Where the tempo changes between two fitted stretches: the last beat of the first one after which
// the onsets fall on the second one's grid rather than on its own. An onset on both grids (the beat
// they share) tells nothing, so of equally good beats the last is taken.
double ChangePoint(const std::vector<Onset>& onsets, const Stretch& a, const Stretch& b)
{
    const double from = a.end - kWindowSeconds, to = b.begin + kWindowSeconds;
    const double cap = 0.1 * std::min(a.line.period, b.line.period);
    double best = b.begin, bestCost = 1e300;
    for (double n = a.line.Index(from); a.line.At(n) <= to; n += 1.0) {
        const double c = a.line.At(n);
        double cost = 0.0;
        for (const Onset& onset : onsets) {
            if (onset.seconds < from || onset.seconds > to)
                continue;
            const double onA = a.line.Distance(onset.seconds), onB = b.line.Distance(onset.seconds);
            if (onA < 0.015 && onB < 0.015)
                continue;
            const double distance = onset.seconds < c + cap ? onA : onB;
            cost += (onset.strength + onset.low) * std::min(distance, cap);
        }
        if (cost <= bestCost + 1e-9) {
            bestCost = std::min(cost, bestCost);
            best = c;
        }
    }
    return best;
}

// The onsets of [begin, end) within 50 ms of one of the line's beats.
size_t OnsetsOnLine(const std::vector<Onset>& onsets, const Line& line, double begin, double end)
{
    size_t count = 0;
    for (const Onset& onset : onsets)
        if (onset.seconds >= begin && onset.seconds < end && line.Distance(onset.seconds) < 0.05)
            ++count;
    return count;
}

// A stretch whose own grid catches fewer than eight onsets, or fewer than half its beats' worth,
// has a period the detection function made up (pads, a fade): it joins its neighbour.
void MergeStretchesWithoutBeats(const std::vector<Onset>& onsets, std::vector<Stretch>& stretches)
{
    for (size_t i = 0; stretches.size() > 1 && i < stretches.size();) {
        Stretch& stretch = stretches[i];
        const double beats = (stretch.end - stretch.begin) / stretch.line.period;
        const size_t caught = OnsetsOnLine(onsets, stretch.line, stretch.begin, stretch.end);
        if (caught >= 8 && double(caught) >= 0.5 * beats) {
            ++i;
            continue;
        }
        if (i + 1 < stretches.size()) {
            stretches[i + 1].begin = stretch.begin;
        } else {
            stretches[i - 1].end = stretch.end;
        }
        stretches.erase(stretches.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

struct Accents {
    int meter = 4;
    size_t downbeat = 0;  // the index of the first beat that begins a bar
};

// The accent on each beat: the low band's rise and the onset's strength within 35 ms of it.
std::vector<double> BeatAccents(const std::vector<Onset>& onsets, const std::vector<double>& beats)
{
    std::vector<double> accents(beats.size(), 0.0);
    size_t first = 0;
    for (size_t j = 0; j < beats.size(); ++j) {
        while (first < onsets.size() && onsets[first].seconds < beats[j] - 0.035)
            ++first;
        for (size_t i = first; i < onsets.size() && onsets[i].seconds <= beats[j] + 0.035; ++i)
            accents[j] = std::max(accents[j], onsets[i].low + 0.25 * onsets[i].strength);
    }
    return accents;
}

// How much one beat of the bar stands out over the others for a meter; its index in `best`.
double BarContrast(const std::vector<double>& accents, int meter, size_t& best)
{
    std::vector<double> sum(size_t(meter), 0.0), count(size_t(meter), 0.0);
    for (size_t j = 0; j < accents.size(); ++j) {
        sum[j % size_t(meter)] += accents[j];
        count[j % size_t(meter)] += 1.0;
    }
    std::vector<double> mean(size_t(meter), 0.0);
    for (size_t k = 0; k < mean.size(); ++k)
        mean[k] = count[k] > 0 ? sum[k] / count[k] : 0.0;
    best = size_t(std::max_element(mean.begin(), mean.end()) - mean.begin());
    double others = 0.0;
    for (size_t k = 0; k < mean.size(); ++k)
        if (k != best)
            others += mean[k];
    others /= double(meter - 1);
    const double overall = std::accumulate(mean.begin(), mean.end(), 0.0) / double(meter);
    return overall > 0.0 ? (mean[best] - others) / overall : 0.0;
}

Accents FindBars(const std::vector<Onset>& onsets, const std::vector<double>& beats)
{
    const std::vector<double> accents = BeatAccents(onsets, beats);
    size_t three = 0, four = 0;
    const double byThree = BarContrast(accents, 3, three);
    const double byFour = BarContrast(accents, 4, four);
    if (byThree > 0.2 && byThree > 1.5 * byFour)
        return {3, three};
    return {4, four};
}

double ShareOnBeats(const std::vector<Onset>& onsets, const std::vector<double>& beats)
{
    if (beats.empty())
        return 0.0;
    size_t hit = 0, first = 0;
    for (const double beat : beats) {
        while (first < onsets.size() && onsets[first].seconds < beat - 0.05)
            ++first;
        if (first < onsets.size() && onsets[first].seconds <= beat + 0.05)
            ++hit;
    }
    return double(hit) / double(beats.size());
}

} // namespace

BeatGrid FitBeatGrid(const OnsetTrack& track, double durationSeconds)
{
    BeatGrid grid;
    const std::vector<Onset>& onsets = track.onsets;
    if (onsets.size() < 4 || track.hopSeconds <= 0.0)
        return grid;
    const std::vector<double> peaks = Peaks(track.detection, track.hopSeconds);
    const PeriodEstimate global =
        BestPeriod(peaks, track.hopSeconds, 0, peaks.size(), 60.0 / kFastestBpm, 60.0 / kSlowestBpm);
    if (global.seconds <= 0.0)
        return grid;
    std::vector<Stretch> stretches =
        Stretches(LocalPeriods(peaks, track.hopSeconds, global.seconds), global.seconds, durationSeconds);
    for (Stretch& stretch : stretches) {
        const double inset = stretches.size() > 1 ? kWindowSeconds / 2.0 : 0.0;
        const double begin = &stretch == &stretches.front() ? 0.0 : stretch.begin + inset;
        const double end = &stretch == &stretches.back() ? durationSeconds : stretch.end - inset;
        stretch.line = FitStretch(onsets, begin, std::max(end, begin + 2.0 * stretch.period), stretch.period);
    }
    MergeStretchesWithoutBeats(onsets, stretches);
    // Each change at the beat where the next grid takes over; a stretch that its neighbours' changes
    // leave less than two beats of joins the one before it. Every stretch is then fitted again on its own side.
    std::vector<double> changes;
    for (size_t i = 0; i + 1 < stretches.size();) {
        const double change = ChangePoint(onsets, stretches[i], stretches[i + 1]);
        if (i > 0 && change < changes.back() + 2.0 * stretches[i].line.period) {
            stretches[i - 1].end = stretches[i].end;
            stretches.erase(stretches.begin() + static_cast<std::ptrdiff_t>(i));
            changes.pop_back();
            --i;
            continue;
        }
        changes.push_back(change);
        ++i;
    }
    const double firstSound = std::min(track.soundBegins, onsets.front().seconds), lastSound = onsets.back().seconds;
    for (size_t i = 0; i < stretches.size(); ++i) {
        const double begin = i == 0 ? 0.0 : changes[i - 1] - 0.02;
        const double end = i + 1 < stretches.size() ? changes[i] + 0.02 : durationSeconds;
        stretches[i].line = FitStretch(onsets, begin, end, stretches[i].line.period);
    }
    // The beats: each grid from the change before it (or the first sound) to the next change.
    std::vector<size_t> stretchOfBeat;
    for (size_t i = 0; i < stretches.size(); ++i) {
        const Line& line = stretches[i].line;
        const double from = i == 0 ? firstSound - 0.3 * line.period : changes[i - 1];
        const double to = i + 1 < stretches.size() ? changes[i] - 0.5 * line.period : lastSound + 0.3 * line.period;
        double first = from;
        if (i > 0) {
            grid.beats.push_back(from);  // the change lies on the beat the old grid reached
            stretchOfBeat.push_back(i);
            first = from + 0.5 * line.period;
        }
        for (double n = std::ceil((first - line.phase) / line.period); line.At(n) <= to; n += 1.0) {
            grid.beats.push_back(line.At(n));
            stretchOfBeat.push_back(i);
        }
    }
    for (double& beat : grid.beats)
        beat = std::max(0.0, beat);  // a beat a hair before the first sample is the first sample's
    if (grid.beats.size() < size_t(4))
        return {};
    const Accents bars = FindBars(onsets, grid.beats);
    grid.meter = bars.meter;
    const size_t downbeat = bars.downbeat % size_t(bars.meter);
    grid.downbeatSeconds = grid.beats[downbeat];
    grid.beatsPerMinute = std::round(6000.0 / stretches[stretchOfBeat[downbeat]].line.period) / 100.0;
    grid.confidence = ShareOnBeats(onsets, grid.beats);
    for (size_t j = downbeat + 1; j < grid.beats.size(); ++j) {
        if (stretchOfBeat[j] == stretchOfBeat[j - 1])
            continue;
        const size_t counted = j - downbeat;
        TempoChange change;
        change.bar = 1 + int(counted / size_t(bars.meter));
        change.beat = 1 + int(counted % size_t(bars.meter));
        change.beatsPerMinute = std::round(6000.0 / stretches[stretchOfBeat[j]].line.period) / 100.0;
        change.seconds = grid.beats[j];
        grid.changes.push_back(change);
    }
    return grid;
}
