// The analysis against songs whose beats are known: MIDI songs composed and rendered here at
// several tempos, one starting after silence, one in three, one changing its tempo, one whose
// first beat is a pick-up before bar 1, and the
// production's own music. Each row prints what was measured against the truth.
#include "analysis/KGL_Analysis.h"
#include "tests/analysis/KGL_SongFixture.h"
#include "tests/support/KGL_TestGL.h"

#include "common/KGL_File.h"
#include "engine/KGL_Timeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>

// A row is named by its song in the test's name and in its messages.
void PrintTo(const SongSpec& spec, std::ostream* out)
{
    *out << spec.name;
}

namespace {

// What a row measured, printed (never asserted: the time depends on the machine).
void Report(const char* name, double tempoError, double downbeatError, double fMeasure, const MusicAnalysis& analysis,
            double seconds)
{
    std::printf("analysis row %-14s tempo %8.3f (error %.3f bpm) downbeat %.4f s (error %.1f ms) meter %d beats F %.3f "
                "changes %zu confidence %.2f, analysed in %.0f ms (%.2f %% of %.0f s)\n",
                name, analysis.grid.beatsPerMinute, tempoError, analysis.grid.downbeatSeconds, downbeatError * 1000.0,
                analysis.grid.meter, fMeasure, analysis.grid.changes.size(), analysis.grid.confidence, seconds * 1000.0,
                100.0 * seconds / analysis.durationSeconds, analysis.durationSeconds);
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class RenderedSong : public ::testing::TestWithParam<SongSpec> {};

TEST_P(RenderedSong, TempoDownbeatAndBeatsMatchTheScore)
{
    const SongSpec& spec = GetParam();
    ASSERT_FALSE(SoundFont().empty()) << "the General MIDI sound font (fluid-soundfont-gm) is not installed";
    ScratchFolder scratch(std::string("analysis-") + spec.name);
    const ComposedSong song = ComposeSong(spec);
    const std::string midi = scratch.Path("song.mid"), wav = scratch.Path("song.wav");
    std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(song.midi.data()),
                                                 std::streamsize(song.midi.size()));
    ASSERT_EQ(RenderMidi(midi, wav), "");
    Pcm pcm;
    ASSERT_TRUE(ReadWav(wav, pcm));

    const auto start = std::chrono::steady_clock::now();
    const MusicAnalysis analysis = AnalyzePcm(pcm.samples, pcm.rate, pcm.channels);
    const double took = SecondsSince(start);
    const BeatGrid& grid = analysis.grid;
    const double tempoError = grid.beatsPerMinute - spec.beatsPerMinute;
    const double downbeatError = grid.downbeatSeconds - song.downbeat;
    const double f = BeatFMeasure(song.beats, grid.beats, 0.02);
    Report(spec.name, tempoError, downbeatError, f, analysis, took);

    EXPECT_NEAR(grid.beatsPerMinute, spec.beatsPerMinute, 0.1);
    EXPECT_NEAR(grid.downbeatSeconds, song.downbeat, 0.01);
    EXPECT_EQ(grid.meter, spec.meter);
    EXPECT_GE(f, 0.95);
    if (spec.changeBar == 0) {
        EXPECT_TRUE(grid.changes.empty()) << grid.changes.size() << " changes, the first at "
                                          << (grid.changes.empty() ? 0.0 : grid.changes[0].seconds);
    } else {
        ASSERT_EQ(grid.changes.size(), 1u);
        std::printf("analysis row %-14s change at %d.%d to %.2f (error %.3f bpm) at %.4f s (error %.1f ms)\n", spec.name,
                    grid.changes[0].bar, grid.changes[0].beat, grid.changes[0].beatsPerMinute,
                    grid.changes[0].beatsPerMinute - spec.changeBeatsPerMinute, grid.changes[0].seconds,
                    (grid.changes[0].seconds - song.changeSeconds) * 1000.0);
        EXPECT_EQ(grid.changes[0].bar, spec.changeBar);
        EXPECT_EQ(grid.changes[0].beat, 1);
        EXPECT_NEAR(grid.changes[0].beatsPerMinute, spec.changeBeatsPerMinute, 0.1);
        EXPECT_NEAR(grid.changes[0].seconds, song.changeSeconds, 0.01);
    }
}

const SongSpec kSongs[] = {
    {"steady-90", 90.0, 4, 0.0, 24},
    {"steady-120", 120.0, 4, 0.0, 32},
    {"steady-137.5", 137.5, 4, 0.0, 40},
    {"silence-108", 108.0, 4, 2.345, 24},
    {"three-150", 150.0, 3, 0.0, 40},
    {"change-100-128", 100.0, 4, 0.0, 32, 17, 128.0},
    {"pickup-112", 112.0, 4, 1.0, 24, 0, 0.0, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, RenderedSong, ::testing::ValuesIn(kSongs),
                         [](const ::testing::TestParamInfo<SongSpec>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(ProductionSong, TempoAndDownbeatAreTheTimelinesOwn)
{
    // The production's timeline counts its bars at the song's tempo and meter from the first sample.
    std::vector<uint8_t> text;
    ASSERT_TRUE(ReadWholeFile(SourcePath("tools/content/timeline.txt").c_str(), text));
    const TimelineResult timeline = CompileTimeline(std::string(text.begin(), text.end()));
    ASSERT_TRUE(timeline.Ok() && timeline.clock.tempoKnown) << timeline.error;
    const double tempo = timeline.clock.beatsPerMinute;

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(BuildPath("production/escena/TRK-KAPLO.mp3").c_str(), bytes));
    MusicAnalysis analysis;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(AnalyzeMp3(bytes, analysis, error)) << error;
    const double took = SecondsSince(start);
    std::vector<double> truth;
    for (int k = 0; k * 60.0 / tempo < analysis.durationSeconds - 0.25; ++k)
        truth.push_back(k * 60.0 / tempo);
    const double f = BeatFMeasure(truth, analysis.grid.beats, 0.02);
    Report("production", analysis.grid.beatsPerMinute - tempo, analysis.grid.downbeatSeconds, f, analysis, took);
    EXPECT_NEAR(analysis.grid.beatsPerMinute, tempo, 0.1);
    EXPECT_NEAR(analysis.grid.downbeatSeconds, 0.0, 0.01);
    EXPECT_EQ(analysis.grid.meter, timeline.clock.beatsPerBar);
    EXPECT_TRUE(analysis.grid.changes.empty());
    EXPECT_GE(f, 0.95);
}

} // namespace

namespace {

// Sound with no beat in it gives no tempo (and no downbeat, map or beats), whatever its length.
TEST(SoundWithoutABeat, HasNoTempo)
{
    uint32_t seed = 1;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768);
    };
    struct Case {
        const char* name;
        std::vector<int16_t> samples;
    };
    std::vector<int16_t> hiss(size_t(44100) * 2 * 6);
    for (int16_t& s : hiss)
        s = static_cast<int16_t>(noise() / 8);
    const Case cases[] = {
        {"nothing", {}},
        {"a sample", {1000, -1000}},
        {"ten seconds of silence", std::vector<int16_t>(size_t(44100) * 2 * 10, 0)},
        {"six seconds of steady hiss", hiss},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MusicAnalysis analysis = AnalyzePcm(c.samples, 44100, 2);
        EXPECT_EQ(analysis.grid.beatsPerMinute, 0.0);
        EXPECT_TRUE(analysis.grid.beats.empty());
        EXPECT_TRUE(analysis.grid.changes.empty());
        EXPECT_EQ(analysis.envelope.low.size(), (c.samples.size() / 2 + 1763) / 1764);
    }
}

} // namespace

// The strip colours each column by which band leads: a low tone is led by the lows, a high one by
// the highs, and a range past the song's end or of no sound has no bands.
TEST(BandShares, TheBandThatLeadsIsOneAndTheOthersFollowTheirLoudness)
{
    std::vector<float> mono;
    const auto tone = [&](double hertz, double seconds) {
        for (int i = 0; i < int(seconds * 44100); ++i)
            mono.push_back(float(0.5 * std::sin(2.0 * M_PI * hertz * i / 44100.0)));
    };
    tone(60.0, 1.0);    // a kick's range
    tone(14000.0, 1.0);  // a hi-hat's
    mono.insert(mono.end(), 44100, 0.0f);
    const BandEnvelope envelope = ThreeBandEnvelope(mono, 44100);

    const BandShares low = BandSharesBetween(envelope, 0.2, 0.8);
    EXPECT_EQ(low.low, 1.0f);
    EXPECT_LT(low.high, 0.2f);
    const BandShares high = BandSharesBetween(envelope, 1.2, 1.8);
    EXPECT_GT(high.high, 0.5f);
    EXPECT_LT(high.low, 0.2f);
    EXPECT_GT(high.high, 5.0f * high.low) << "the highs lead the lows";
    const BandShares within = BandSharesBetween(envelope, 0.5, 0.5001);  // less than a step: that step's
    EXPECT_EQ(within.low, 1.0f);
    for (const BandShares none : {BandSharesBetween(envelope, 2.2, 2.8), BandSharesBetween(envelope, 10.0, 11.0),
                                  BandSharesBetween(BandEnvelope{}, 0.0, 1.0)}) {
        EXPECT_EQ(none.low + none.mid + none.high, 0.0f);
    }
}
