/*
 * Turns a song into a MusicAnalysis. AnalyzeMp3 decodes the bytes block by block into 16-bit
 * samples and hands them to AnalyzePcm, which averages the channels into one signal and runs the
 * onset detector, the beat grid fit and the band envelope on it. Position turns a time back into a
 * byte offset, using the rate and channel count kept with the analysis.
 */
#include "analysis/KGL_Analysis.h"

#include "platform/KGL_AudioDecoder.h"
#include "platform/KGL_MusicClock.h"

#include <cmath>

namespace {

std::vector<float> MonoOf(const std::vector<int16_t>& interleaved, int channels)
{
    const auto width = static_cast<size_t>(channels);
    // Integer division drops a last frame that lacks a channel: 7 stereo samples give 3 frames.
    std::vector<float> mono(interleaved.size() / width);
    for (size_t frame = 0; frame < mono.size(); ++frame) {
        float sum = 0.0f;
        for (size_t c = 0; c < width; ++c)
            sum += static_cast<float>(interleaved[frame * width + c]);
        // One division averages and scales to -1..1: stereo 16384 and 0 give 16384 / 65536 = 0.25.
        mono[frame] = sum / (32768.0f * static_cast<float>(width));
    }
    return mono;
}

} // namespace

uint64_t MusicAnalysis::Position(double seconds) const
{
    // Written as a negation so that NaN gives 0 as well.
    if (!(seconds > 0.0) || rate <= 0)
        return 0;
    const auto frame = static_cast<uint64_t>(std::llround(seconds * rate));
    return frame * static_cast<uint64_t>(MusicFrameBytes(channels));
}

MusicAnalysis AnalyzePcm(const std::vector<int16_t>& interleaved, int rate, int channels)
{
    MusicAnalysis analysis;
    analysis.rate = rate;
    analysis.channels = channels;
    if (rate <= 0 || channels <= 0)
        return analysis;
    const std::vector<float> mono = MonoOf(interleaved, channels);
    analysis.durationSeconds = double(mono.size()) / rate;
    OnsetTrack track = DetectOnsets(mono, rate);
    analysis.grid = FitBeatGrid(track, analysis.durationSeconds);
    // Moved only now, since FitBeatGrid reads the onsets from the track.
    analysis.onsets = std::move(track.onsets);
    analysis.envelope = ThreeBandEnvelope(mono, rate);
    return analysis;
}

bool AnalyzeMp3(std::vector<uint8_t> fileBytes, MusicAnalysis& analysis, std::string& error)
{
    Mp3Decoder decoder;
    if (!decoder.Open(std::move(fileBytes))) {
        error = "no MP3 stream in it";
        return false;
    }
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(decoder.LengthBytes() / 2));
    std::vector<uint8_t> block(1 << 16);
    for (size_t got; (got = decoder.Read(block.data(), block.size())) > 0;) {
        const size_t first = samples.size();
        samples.resize(first + got / 2);
        for (size_t i = 0; i < got / 2; ++i)
            samples[first + i] = static_cast<int16_t>(block[2 * i] | (block[2 * i + 1] << 8));
    }
    analysis = AnalyzePcm(samples, decoder.Rate(), decoder.Channels());
    return true;
}

uint64_t SongLengthBytes(const std::string& path)
{
    const MusicFileInfo info = ReadMusicInfo(path.c_str());
    return info.readable ? info.lengthBytes : 0;
}
