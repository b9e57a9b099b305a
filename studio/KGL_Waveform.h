#pragma once
// The soundtrack as the studio's strip draws it: the peak envelope (lowest and highest sample
// of every channel) over any span of the music, in as many columns as the strip has pixels.
// The samples are reduced once into a pyramid of minimum/maximum buckets (16 frames at the
// bottom, each level twice the one below), so any zoom, from the whole song down to a few
// steps, reads a handful of buckets a column.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct PeakColumn {
    float low = 0.0f;   // -1..1, the lowest sample under the column
    float high = 0.0f;  // -1..1, the highest
};

class PeakPyramid {
public:
    static constexpr uint32_t kBaseFrames = 16;

    PeakPyramid() = default;
    virtual ~PeakPyramid() = default;

    // Starts over for music of this rate and channel count.
    void Begin(int rate, int channels);
    // Adds interleaved 16-bit samples (whole frames; a partial frame at the end is ignored).
    void Append(std::span<const int16_t> samples);
    // Closes the last bucket and builds the levels above it.
    void Finish();

    bool Empty() const { return frames == 0; }
    uint64_t Frames() const { return frames; }
    int Rate() const { return rate; }
    double LengthSeconds() const { return rate > 0 ? static_cast<double>(frames) / rate : 0.0; }
    // The envelope of [startSeconds, endSeconds) in `columns` equal slices; columns outside
    // the music (or all of them, without music) are flat at 0.
    std::vector<PeakColumn> Columns(double startSeconds, double endSeconds, int columns) const;

private:
    struct Bucket {
        int16_t low = INT16_MAX;
        int16_t high = INT16_MIN;
    };
    static Bucket Merge(Bucket a, Bucket b);
    Bucket Range(uint64_t firstFrame, uint64_t endFrame) const;

    int rate = 0;
    int channels = 0;
    uint64_t frames = 0;
    Bucket open;                              // the bucket being filled
    uint32_t openFrames = 0;
    std::vector<std::vector<Bucket>> levels;  // levels[0]: kBaseFrames a bucket, then doubling
};
