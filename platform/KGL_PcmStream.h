#pragma once
// What the player plays: a stream of 16-bit signed PCM at its own rate and channel
// count, read in order and movable to any sample frame. The MP3 decoder is one; a
// sound the program makes itself (MemoryPcm) is the other.
#include "common/KGL_MusicFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class PcmStream {
public:
    virtual ~PcmStream() = default;
    virtual int Rate() const = 0;
    virtual int Channels() const = 0;
    int FrameBytes() const { return MusicFrameBytes(Channels()); }
    // The whole stream's length in bytes.
    virtual uint64_t LengthBytes() const = 0;
    // Up to size bytes (whole sample frames) into out; the count, 0 at the end.
    virtual size_t Read(uint8_t* out, size_t size) = 0;
    // The next Read starts at sample frame `frame`; false when it cannot.
    virtual bool SeekToFrame(uint64_t frame) = 0;
};

// Samples held in memory, interleaved.
class MemoryPcm : public PcmStream {
public:
    MemoryPcm(std::vector<int16_t> samples, int rate, int channels);
    int Rate() const override { return rate; }
    int Channels() const override { return channels; }
    uint64_t LengthBytes() const override { return samples.size() * kMusicSampleBytes; }
    size_t Read(uint8_t* out, size_t size) override;
    bool SeekToFrame(uint64_t frame) override;

private:
    std::vector<int16_t> samples;
    int rate;
    int channels;
    size_t cursor = 0;  // bytes read
};
