/*
 * Reduces 16-bit samples to minimum/maximum buckets and reads them back as columns. Begin comes
 * first, then Append for each chunk, then Finish; before Finish only the bottom level exists.
 * Columns turns seconds into frame ranges, and Range reads each from the level that suits its
 * length.
 */
#include "studio/KGL_Waveform.h"

#include <algorithm>
#include <cmath>

// A fresh bucket starts with low at the maximum and high at the minimum, so merging it changes
// nothing.
PeakPyramid::Bucket PeakPyramid::Merge(Bucket a, Bucket b)
{
    return {std::min(a.low, b.low), std::max(a.high, b.high)};
}

void PeakPyramid::Begin(int musicRate, int musicChannels)
{
    rate = musicRate;
    channels = std::max(1, musicChannels);
    frames = 0;
    open = {};
    openFrames = 0;
    levels.assign(1, {});
}

void PeakPyramid::Append(std::span<const int16_t> samples)
{
    if (levels.empty())
        return;
    const size_t step = static_cast<size_t>(channels);
    std::vector<Bucket>& base = levels[0];
    // The open bucket carries over between calls: 10 frames and then 20 close one bucket and leave
    // 14 frames open.
    int16_t low = open.low, high = open.high;
    uint32_t filled = openFrames;
    for (size_t i = 0; i + step <= samples.size(); i += step) {
        for (size_t c = 0; c < step; ++c) {
            low = std::min(low, samples[i + c]);
            high = std::max(high, samples[i + c]);
        }
        if (++filled == kBaseFrames) {
            base.push_back({low, high});
            low = INT16_MAX;
            high = INT16_MIN;
            filled = 0;
        }
    }
    frames += samples.size() / step;
    open = {low, high};
    openFrames = filled;
}

void PeakPyramid::Finish()
{
    if (levels.empty())
        return;
    if (openFrames > 0) {
        levels[0].push_back(open);
        open = {};
        openFrames = 0;
    }
    while (levels.back().size() > 1) {
        const std::vector<Bucket>& below = levels.back();
        // Rounded up, so 5 buckets give 3, then 2, then 1; an odd last one merges with a fresh
        // bucket.
        std::vector<Bucket> above((below.size() + 1) / 2);
        for (size_t i = 0; i < below.size(); ++i)
            above[i / 2] = Merge(above[i / 2], below[i]);
        // This may move the storage `below` refers to, so it has to come last.
        levels.push_back(std::move(above));
    }
}

// Min/max over the buckets covering [firstFrame, endFrame), at the level where that is a few buckets.
PeakPyramid::Bucket PeakPyramid::Range(uint64_t firstFrame, uint64_t endFrame) const
{
    const uint64_t span = std::max<uint64_t>(1, endFrame - firstFrame);
    size_t level = 0;
    // Climbs while two buckets of the next level fit the span: 100 frames stop at level 1, with 32
    // frames a bucket. Edge buckets are read whole, so a peak may lie slightly outside the range.
    while (level + 1 < levels.size() && (uint64_t{kBaseFrames} << (level + 1)) * 2 <= span)
        ++level;
    const uint64_t size = uint64_t{kBaseFrames} << level;
    const std::vector<Bucket>& row = levels[level];
    Bucket result;
    const uint64_t last = std::min<uint64_t>((endFrame - 1) / size, row.size() - 1);
    for (uint64_t b = firstFrame / size; b <= last; ++b)
        result = Merge(result, row[b]);
    return result;
}

std::vector<PeakColumn> PeakPyramid::Columns(double startSeconds, double endSeconds, int columns) const
{
    std::vector<PeakColumn> out(static_cast<size_t>(std::max(0, columns)));
    if (Empty() || levels.empty() || levels[0].empty() || columns <= 0 || !(endSeconds > startSeconds))
        return out;
    const double framesPerColumn = (endSeconds - startSeconds) * rate / columns;
    const double first = startSeconds * rate;
    for (int c = 0; c < columns; ++c) {
        const double a = std::floor(first + framesPerColumn * c);
        // Zoomed in past one frame a column, each still covers a whole frame.
        const double b = std::max(a + 1.0, std::floor(first + framesPerColumn * (c + 1)));
        if (b <= 0.0 || a >= static_cast<double>(frames))
            continue;
        const uint64_t from = static_cast<uint64_t>(std::max(0.0, a));
        const uint64_t to = std::min<uint64_t>(frames, static_cast<uint64_t>(b));
        const Bucket peak = Range(from, std::max(to, from + 1));
        out[static_cast<size_t>(c)] = {static_cast<float>(peak.low) / 32768.0f, static_cast<float>(peak.high) / 32768.0f};
    }
    return out;
}
