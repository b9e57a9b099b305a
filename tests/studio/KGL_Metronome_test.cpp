// The metronome's clicks land on the grid's beats: each click begins on the sample frame of its
// beat (through the downbeat and the tempo changes), a buffer mixed in pieces is the buffer mixed
// whole, and the stream the sound card plays carries them wherever it is sought to.
#include "studio/KGL_Metronome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

TempoMap Grid()
{
    TempoMap map(128.0, 4, 0.3137);
    EXPECT_TRUE(map.ChangeAt(8.0, 90.0));
    return map;
}

// The frames where a click begins in silence: a sounding frame after at least 10 ms of silence.
std::vector<uint64_t> ClickStarts(const std::vector<int16_t>& samples)
{
    std::vector<uint64_t> starts;
    uint64_t silent = 1000000;
    for (size_t frame = 0; frame < samples.size() / kChannels; ++frame) {
        const bool sounding = samples[frame * kChannels] != 0 || samples[frame * kChannels + 1] != 0;
        if (sounding && silent >= 441)
            starts.push_back(frame);
        silent = sounding ? 0 : silent + 1;
    }
    return starts;
}

TEST(Metronome, EveryClickBeginsOnItsBeatsFrame)
{
    const TempoMap grid = Grid();
    std::vector<int16_t> silence(size_t(10 * kRate) * kChannels, 0);
    MixClicks(silence, kChannels, kRate, 0, grid);
    std::vector<uint64_t> beats;
    for (int n = -1; grid.SecondsOfBeat(n) < 10.0; ++n)
        if (grid.SecondsOfBeat(n) >= 0.0)
            beats.push_back(uint64_t(std::llround(grid.SecondsOfBeat(n) * kRate)));
    // The first sample of a click is sin(0): it begins sounding on the frame after its beat's.
    std::vector<uint64_t> expected;
    for (uint64_t beat : beats)
        expected.push_back(beat + 1);
    EXPECT_EQ(ClickStarts(silence), expected);
    EXPECT_EQ(beats.size(), 8u + 9u) << "two bars at 128 from the downbeat, then 90 to 10 s";
    const std::vector<BeatFrame> found = BeatFrames(grid, kRate, 0, 10 * kRate);
    ASSERT_EQ(found.size(), beats.size());
    EXPECT_TRUE(found[0].bar) << "bar 1 beat 1 on the downbeat";
    EXPECT_EQ(found[0].frame, uint64_t(std::llround(0.3137 * kRate)));
    EXPECT_FALSE(found[1].bar);
    EXPECT_TRUE(found[8].bar) << "bar 3, where the tempo changes";
    EXPECT_EQ(found[9].frame - found[8].frame, uint64_t(std::llround(60.0 / 90.0 * kRate)));
}

TEST(Metronome, APieceAtATimeIsTheWholeMixed)
{
    const TempoMap grid = Grid();
    std::vector<int16_t> music(size_t(6 * kRate) * kChannels);
    for (size_t i = 0; i < music.size(); ++i)
        music[i] = int16_t((i * 7919) % 20000 - 10000);
    std::vector<int16_t> whole = music;
    MixClicks(whole, kChannels, kRate, 0, grid);
    std::vector<int16_t> pieces = music;
    for (size_t frame = 0, piece = 1; frame < pieces.size() / kChannels; frame += piece, piece = piece * 3 % 2048 + 1) {
        const size_t frames = std::min(piece, pieces.size() / kChannels - frame);
        MixClicks(std::span(pieces.data() + frame * kChannels, frames * kChannels), kChannels, kRate, frame, grid);
    }
    EXPECT_EQ(pieces, whole);
    EXPECT_NE(whole, music);
}

TEST(Metronome, TheStreamCarriesTheClicksOnlyWhenOnAndWhereverItIsSought)
{
    const TempoMap grid = Grid();
    std::vector<int16_t> music(size_t(4 * kRate) * kChannels, 100);
    std::vector<int16_t> mixed = music;
    MixClicks(mixed, kChannels, kRate, 0, grid);
    auto metronome = std::make_shared<Metronome>();
    metronome->SetTempo(grid);
    MetronomeStream stream(std::make_unique<MemoryPcm>(music, kRate, kChannels), metronome);
    auto readFrom = [&](uint64_t frame, size_t frames) {
        EXPECT_TRUE(stream.SeekToFrame(frame));
        std::vector<int16_t> out(frames * kChannels);
        EXPECT_EQ(stream.Read(reinterpret_cast<uint8_t*>(out.data()), out.size() * 2), out.size() * 2);
        return out;
    };
    EXPECT_EQ(readFrom(44100, 22050), std::vector<int16_t>(music.begin() + 88200, music.begin() + 132300)) << "off";
    metronome->SetOn(true);
    EXPECT_EQ(readFrom(44100, 22050), std::vector<int16_t>(mixed.begin() + 88200, mixed.begin() + 132300));
    EXPECT_EQ(readFrom(13, 30000), std::vector<int16_t>(mixed.begin() + 26, mixed.begin() + 26 + 60000));
}

} // namespace
