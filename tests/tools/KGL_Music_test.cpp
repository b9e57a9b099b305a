// The synthesizer and the MP3 encoder: the piece has the length its form says,
// it is the same every time, and a gapless decode gives back every frame.
#include "platform/KGL_AudioDecoder.h"
#include "tools/makers/KGL_Mp3Encode.h"
#include "tools/makers/KGL_Song.h"
#include "tools/makers/KGL_SynthVoices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

TEST(Music, TheFormFixesTheLengthAndTheTempo)
{
    const SongForm form;
    EXPECT_EQ(form.FramesPerBeat(), 22050u);
    EXPECT_EQ(form.TotalFrames(), 80u * 4 * 22050);
    EXPECT_GE(form.TotalFrames() / form.sampleRate, 150u);
    EXPECT_LE(form.TotalFrames() / form.sampleRate, 170u);
}

TEST(Music, AShortPieceRendersTheSameTwiceAndEndsInSilence)
{
    SongForm form;
    form.bars = 6;
    form.beat = 1;
    form.day = 2;
    form.breakdown = 3;
    form.finale = 4;
    form.outro = 5;
    const std::vector<int16_t> a = RenderSong(form);
    ASSERT_EQ(a.size(), form.TotalFrames() * 2);
    EXPECT_EQ(a, RenderSong(form));
    // Loud where the drums play, faded to nothing at the very end.
    double energy = 0.0;
    for (size_t i = form.FramesPerBar() * 2 * 2; i < form.FramesPerBar() * 3 * 2; ++i)
        energy += std::abs(a[i]);
    EXPECT_GT(energy / (form.FramesPerBar() * 2), 1000.0);
    for (size_t i = a.size() - 200; i < a.size(); ++i)
        EXPECT_LT(std::abs(a[i]), 300) << i;
}

TEST(Music, NotesStayInsideTheBuffer)
{
    StereoBuffer out;
    out.samples.assign(4000, 0.0f);  // 2000 frames
    RenderBass(out, {1900, 500, 40.0f, 1.0f, 0.0f}, 1.0f);  // runs past the end: dropped, not written beyond
    RenderKick(out, 5000, 1.0f);
    EXPECT_EQ(out.samples.size(), 4000u);
    EXPECT_NE(out.samples[1950 * 2], 0.0f);
}

TEST(Music, GaplessDecodingGivesBackEveryEncodedFrame)
{
    const int rate = 44100;
    const size_t frames = 57331;  // not a whole number of MP3 frames
    std::vector<int16_t> pcm(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        pcm[i * 2] = pcm[i * 2 + 1] = static_cast<int16_t>(8000.0 * std::sin(i * 2.0 * 3.14159265 * 440.0 / rate));
    const std::vector<uint8_t> mp3 = EncodeMp3(pcm, rate, 192);
    ASSERT_FALSE(mp3.empty());

    Mp3Decoder decoder;
    ASSERT_TRUE(decoder.Open(mp3));
    EXPECT_EQ(decoder.LengthBytes(), frames * 4);
    std::vector<int16_t> decoded(frames * 2 + 4096);
    size_t bytes = 0;
    for (size_t n; (n = decoder.Read(reinterpret_cast<uint8_t*>(decoded.data()) + bytes, decoded.size() * 2 - bytes)) > 0;)
        bytes += n;
    ASSERT_EQ(bytes, frames * 4);
    // Aligned, not shifted by the encoder's delay: the tone matches sample for sample within the codec's error.
    double error = 0.0, signal = 0.0;
    for (size_t i = 2000; i < frames - 2000; ++i) {
        error += std::abs(decoded[i * 2] - pcm[i * 2]);
        signal += std::abs(pcm[i * 2]);
    }
    EXPECT_LT(error / signal, 0.1);
}

} // namespace
