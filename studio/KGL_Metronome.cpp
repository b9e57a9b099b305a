/*
 * Turns a tempo map into clicks and adds them to PCM as it is read. A stream read fetches the
 * music's bytes, hands them with their place in the music to the metronome, and that finds the
 * beats near the buffer and adds a short fading tone for each. No click state carries over from
 * one buffer to the next; the stream's running frame number is what ties the clicks to the music,
 * so reads and seeks must both keep it right. The on flag is atomic, while the tempo map is
 * guarded by a mutex.
 */
#include "studio/KGL_Metronome.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kClickLevel = 0.45;  // of full scale

// At 44100 frames a second 0.02 s gives 882 frames.
uint64_t ClickFrames(int rate)
{
    return static_cast<uint64_t>(std::lround(kClickSeconds * rate));
}

// The click's sample `i` frames after its start: a tone that dies away.
double ClickSample(uint64_t i, int rate, bool bar)
{
    // The tone starts at sin 0 and the fade falls in a straight line to 0 at the click's last
    // frame, so neither end jumps.
    const double t = static_cast<double>(i) / rate;
    const double fade = 1.0 - static_cast<double>(i) / static_cast<double>(ClickFrames(rate));
    return kClickLevel * 32767.0 * fade * std::sin(2.0 * kPi * (bar ? 2000.0 : 1500.0) * t);
}
} // namespace

std::vector<BeatFrame> BeatFrames(const TempoMap& tempo, int rate, uint64_t firstFrame, uint64_t frames)
{
    std::vector<BeatFrame> beats;
    if (!tempo.Valid() || rate <= 0 || frames == 0)
        return beats;
    const double from = static_cast<double>(firstFrame) / rate;
    const double to = static_cast<double>(firstFrame + frames) / rate;
    const int64_t perBar = tempo.BeatsPerBar();
    // The walk starts a beat early and runs a frame late, so that the rounded frame below decides
    // alone whether a beat belongs.
    for (int64_t n = static_cast<int64_t>(std::floor(tempo.BeatAt(from))) - 1;
         tempo.SecondsOfBeat(static_cast<double>(n)) < to + 1.0 / rate; ++n) {
        const double seconds = tempo.SecondsOfBeat(static_cast<double>(n));
        if (seconds < 0.0)
            continue;
        const uint64_t at = static_cast<uint64_t>(std::llround(seconds * rate));
        // Half-open, so adjoining ranges never share a beat: at 44100 a beat at 0.5 s is frame
        // 22050 and belongs to the range starting there. The double modulo keeps negative beat
        // numbers right: with 4 beats a bar, -1 becomes 3.
        if (at >= firstFrame && at < firstFrame + frames)
            beats.push_back({at, ((n % perBar) + perBar) % perBar == 0});
    }
    return beats;
}

void MixClicks(std::span<int16_t> samples, int channels, int rate, uint64_t firstFrame, const TempoMap& tempo)
{
    if (channels <= 0 || rate <= 0)
        return;
    const uint64_t frames = samples.size() / static_cast<size_t>(channels);
    const uint64_t length = ClickFrames(rate);
    // The clicks that started before the buffer and still sound in it, and those within it.
    const uint64_t from = firstFrame > length ? firstFrame - length : 0;
    for (const BeatFrame& beat : BeatFrames(tempo, rate, from, firstFrame + frames - from)) {
        for (uint64_t i = 0; i < length; ++i) {
            const uint64_t at = beat.frame + i;
            if (at < firstFrame || at >= firstFrame + frames)
                continue;
            const double click = ClickSample(i, rate, beat.bar);
            for (int c = 0; c < channels; ++c) {
                int16_t& sample = samples[static_cast<size_t>((at - firstFrame) * channels + c)];
                // The sum is made in a wider type and clamped before it is narrowed, as a loud
                // sample plus a click would wrap in 16 bits.
                sample = static_cast<int16_t>(std::clamp<long>(sample + std::lround(click), -32768, 32767));
            }
        }
    }
}

void Metronome::SetTempo(const TempoMap& map)
{
    const std::lock_guard<std::mutex> lock(guard);
    tempo = map;
}

void Metronome::Mix(std::span<int16_t> samples, int channels, int rate, uint64_t firstFrame) const
{
    if (!On())
        return;
    const std::lock_guard<std::mutex> lock(guard);
    MixClicks(samples, channels, rate, firstFrame, tempo);
}

MetronomeStream::MetronomeStream(std::unique_ptr<PcmStream> source, std::shared_ptr<const Metronome> clicks)
    : music(std::move(source)), metronome(std::move(clicks))
{
}

size_t MetronomeStream::Read(uint8_t* out, size_t size)
{
    const size_t got = music->Read(out, size);
    const size_t samples = got / kMusicSampleBytes;
    if (metronome && samples > 0) {
        // Through a copy: the bytes need not be aligned for 16-bit samples.
        std::vector<int16_t> mixed(samples);
        std::memcpy(mixed.data(), out, samples * kMusicSampleBytes);
        metronome->Mix(mixed, Channels(), Rate(), frame);
        std::memcpy(out, mixed.data(), samples * kMusicSampleBytes);
    }
    frame += got / static_cast<size_t>(FrameBytes());
    return got;
}

bool MetronomeStream::SeekToFrame(uint64_t to)
{
    if (!music->SeekToFrame(to))
        return false;
    // Moved only once the music has moved, so a failed seek leaves the clicks in step.
    frame = to;
    return true;
}
