// The strip's waveform: a real MP3 of a tone burst of known amplitude and placement, decoded
// for real, shows the burst where and as loud as it is, at every zoom; no music shows a flat
// strip.
#include "studio/KGL_WaveformLoader.h"

#include "tests/engine/KGL_MusicFixture.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRate = 44100;
constexpr double kAmplitude = 16000.0 / 32768.0;

// 1 s of silence, 0.5 s of a 1 kHz tone at 16000 on both channels, 1 s of silence.
std::string BurstMp3()
{
    static const std::string path = [] {
        std::vector<int16_t> pcm;
        for (int i = 0; i < kRate * 5 / 2; ++i) {
            const bool on = i >= kRate && i < kRate * 3 / 2;
            const double value = on ? 16000.0 * std::sin(2.0 * 3.14159265358979 * 1000.0 * i / kRate) : 0.0;
            pcm.push_back(static_cast<int16_t>(value));
            pcm.push_back(static_cast<int16_t>(value));
        }
        const std::string file = TempPath("burst.mp3");
        return WriteMp3OfPcm(file, kRate, 2, pcm) ? file : std::string();
    }();
    return path;
}

float Loudness(const PeakColumn& c)
{
    return std::max(std::fabs(c.low), std::fabs(c.high));
}

TEST(Waveform, ABurstShowsWhereAndAsLoudAsItIs)
{
    ASSERT_FALSE(BurstMp3().empty());
    const PeakPyramid peaks = DecodePeaks(BurstMp3());
    ASSERT_FALSE(peaks.Empty());
    EXPECT_EQ(peaks.Frames(), static_cast<uint64_t>(kRate * 5 / 2));
    EXPECT_EQ(peaks.Rate(), kRate);
    // 250 columns of 10 ms; the encoder smears the edges by a few milliseconds.
    const std::vector<PeakColumn> columns = peaks.Columns(0.0, 2.5, 250);
    ASSERT_EQ(columns.size(), 250u);
    for (int c = 0; c < 250; ++c) {
        const PeakColumn& column = columns[static_cast<size_t>(c)];
        if (c < 97 || c >= 153) {
            EXPECT_LT(Loudness(column), 0.02f) << "column " << c;
        } else if (c >= 102 && c < 148) {
            EXPECT_NEAR(column.high, kAmplitude, 0.04) << "column " << c;
            EXPECT_NEAR(column.low, -kAmplitude, 0.04) << "column " << c;
        }
    }
}

TEST(Waveform, EveryZoomFromTheWholeSongToAFewSteps)
{
    const PeakPyramid peaks = DecodePeaks(BurstMp3());
    ASSERT_FALSE(peaks.Empty());
    const std::vector<PeakColumn> whole = peaks.Columns(0.0, peaks.LengthSeconds(), 1);
    EXPECT_NEAR(whole[0].high, kAmplitude, 0.04);
    // Three steps inside the burst over 800 columns: under 7 frames a column, every one loud.
    const std::vector<PeakColumn> close = peaks.Columns(1.2, 1.32, 800);
    float loudest = 0.0f;
    for (const PeakColumn& c : close) {
        EXPECT_GT(Loudness(c), 0.1f);
        loudest = std::max(loudest, Loudness(c));
    }
    EXPECT_NEAR(loudest, kAmplitude, 0.04);
    // Three steps of silence just before it.
    for (const PeakColumn& c : peaks.Columns(0.8, 0.92, 800))
        EXPECT_LT(Loudness(c), 0.02f);
    // A span reaching past the end: the columns after it are flat.
    const std::vector<PeakColumn> past = peaks.Columns(1.0, 5.0, 40);
    EXPECT_GT(Loudness(past[2]), 0.4f);
    for (size_t c = 16; c < past.size(); ++c)
        EXPECT_EQ(Loudness(past[c]), 0.0f) << c;
}

// The pyramid against a plain scan: every column holds the samples under it and no more
// than the 16-frame buckets around them.
TEST(Waveform, ColumnsHoldTheirSamplesAtEveryLevel)
{
    std::vector<int16_t> pcm;
    uint32_t seed = 7;
    for (int i = 0; i < 100000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        pcm.push_back(static_cast<int16_t>(static_cast<int>(seed >> 16) - 32768));
    }
    PeakPyramid peaks;
    peaks.Begin(1000, 1);
    peaks.Append(pcm);
    peaks.Finish();
    for (int columns : {1, 8, 100, 3125, 100000}) {  // whole frames a column
        const std::vector<PeakColumn> out = peaks.Columns(0.0, 100.0, columns);
        for (int c = 0; c < columns; c += std::max(1, columns / 50)) {
            const size_t a = static_cast<size_t>(c) * 100000 / static_cast<size_t>(columns);
            const size_t b = std::max(a + 1, static_cast<size_t>(c + 1) * 100000 / static_cast<size_t>(columns));
            const auto [lo, hi] = std::minmax_element(pcm.begin() + static_cast<long>(a), pcm.begin() + static_cast<long>(b));
            const size_t wa = a / 16 * 16, wb = std::min<size_t>(pcm.size(), (b + 15) / 16 * 16);
            const auto [wlo, whi] = std::minmax_element(pcm.begin() + static_cast<long>(wa), pcm.begin() + static_cast<long>(wb));
            const PeakColumn& column = out[static_cast<size_t>(c)];
            EXPECT_LE(column.low, *lo / 32768.0f) << columns << " columns, column " << c;
            EXPECT_GE(column.high, *hi / 32768.0f) << columns << " columns, column " << c;
            if (columns >= 3125) {  // narrow columns read base buckets only
                EXPECT_EQ(column.low, *wlo / 32768.0f);
                EXPECT_EQ(column.high, *whi / 32768.0f);
            }
        }
    }
}

TEST(Waveform, NoMusicIsAFlatStripAndNoCrash)
{
    const PeakPyramid none = DecodePeaks(TempPath("no-such-music.mp3"));
    EXPECT_TRUE(none.Empty());
    for (const PeakColumn& c : none.Columns(0.0, 10.0, 100))
        EXPECT_EQ(Loudness(c), 0.0f);
    EXPECT_TRUE(none.Columns(0.0, 10.0, 0).empty());
    const std::string notMp3 = TempPath("not-music.mp3");
    FILE* f = std::fopen(notMp3.c_str(), "wb");
    std::fputs("this is no music", f);
    std::fclose(f);
    EXPECT_TRUE(DecodePeaks(notMp3).Empty());

    WaveformLoader loader;
    EXPECT_TRUE(loader.Peaks().Empty());
    loader.Start(TempPath("no-such-music.mp3"));
    loader.Wait();
    EXPECT_TRUE(loader.Ready());
    EXPECT_TRUE(loader.Peaks().Empty());
}

TEST(Waveform, TheLoaderPublishesThePeaksWhenDone)
{
    WaveformLoader loader;
    loader.Start(BurstMp3());
    loader.Wait();
    ASSERT_TRUE(loader.Ready());
    EXPECT_EQ(loader.Peaks().Frames(), static_cast<uint64_t>(kRate * 5 / 2));
    // A loader dropped while it decodes stops and waits for its thread.
    WaveformLoader dropped;
    dropped.Start(BurstMp3());
}

} // namespace
