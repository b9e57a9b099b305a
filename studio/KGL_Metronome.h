#pragma once
// The studio's metronome: a short click on every beat of the grid (a higher one on each bar's
// first beat), mixed into the music the studio plays, never into an export. The mix is a pure
// function of the samples' place in the music and the tempo map; the stream below applies it
// to the music on its way to the sound card, wherever the player seeks.
#include "common/KGL_TempoMap.h"
#include "platform/KGL_PcmStream.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

inline constexpr double kClickSeconds = 0.02;

// The sample frames (at `rate`) where the beats of `tempo` fall in [firstFrame, firstFrame +
// frames), the music's start on; each with whether it begins a bar.
struct BeatFrame {
    uint64_t frame = 0;
    bool bar = false;
};
std::vector<BeatFrame> BeatFrames(const TempoMap& tempo, int rate, uint64_t firstFrame, uint64_t frames);
// Adds the clicks to interleaved 16-bit samples that begin at sample frame `firstFrame` of the
// music (clipped at full scale): a click starts on its beat's frame and lasts kClickSeconds, so a
// buffer mixed in pieces is the buffer mixed whole.
void MixClicks(std::span<int16_t> samples, int channels, int rate, uint64_t firstFrame, const TempoMap& tempo);

// On or off and the tempo it follows, shared between the studio and the sound's thread.
class Metronome {
public:
    void SetOn(bool on) { enabled.store(on); }
    bool On() const { return enabled.load(); }
    void SetTempo(const TempoMap& tempo);
    // The clicks into samples from `firstFrame` when on; nothing when off or without a tempo.
    void Mix(std::span<int16_t> samples, int channels, int rate, uint64_t firstFrame) const;

private:
    std::atomic<bool> enabled{false};
    mutable std::mutex guard;
    TempoMap tempo{0.0, 4};
};

// A stream with the metronome mixed into it.
class MetronomeStream : public PcmStream {
public:
    MetronomeStream(std::unique_ptr<PcmStream> music, std::shared_ptr<const Metronome> metronome);
    int Rate() const override { return music->Rate(); }
    int Channels() const override { return music->Channels(); }
    uint64_t LengthBytes() const override { return music->LengthBytes(); }
    size_t Read(uint8_t* out, size_t size) override;
    bool SeekToFrame(uint64_t frame) override;

private:
    std::unique_ptr<PcmStream> music;
    std::shared_ptr<const Metronome> metronome;
    uint64_t frame = 0;  // the next frame read
};
