// The music analysis of the production's song (decoded, onsets, the beat grid fitted, the
// envelope), timed against the song's length, with its accuracy against the song's own tempo
// (tools/content/timeline.txt: 120 beats a minute, bar 1 at the first sample).
#include "analysis/KGL_Analysis.h"
#include "bench/KGL_BenchData.h"
#include "common/KGL_File.h"
#include "engine/KGL_Production.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

namespace {

constexpr double kSongTempo = 120.0;

// The share of the song's beats (every half second) that a found beat lies within 20 ms of, and
// of the found beats that lie so near one of the song's, as the F-measure.
double BeatFMeasure(const std::vector<double>& found, double length)
{
    const auto beats = static_cast<size_t>(std::floor(length * kSongTempo / 60.0));
    size_t near = 0;
    for (const double t : found) {
        const double k = std::round(t * kSongTempo / 60.0);
        if (std::fabs(t - k * 60.0 / kSongTempo) <= 0.02 && k < double(beats))
            ++near;
    }
    const double precision = found.empty() ? 0.0 : double(near) / double(found.size());
    const double recall = beats ? double(near) / double(beats) : 0.0;
    return precision + recall > 0.0 ? 2.0 * precision * recall / (precision + recall) : 0.0;
}

void BM_AnalyzeSong(benchmark::State& state)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile((std::filesystem::path(ProductionDir()) / kMusicPath).c_str(), bytes)) {
        state.SkipWithError("no soundtrack to analyse");
        return;
    }
    MusicAnalysis analysis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        if (!AnalyzeMp3(bytes, analysis, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["song_s"] = analysis.durationSeconds;
    state.counters["tempo_error_bpm"] = std::fabs(analysis.grid.beatsPerMinute - kSongTempo);
    state.counters["downbeat_error_ms"] = std::fabs(analysis.grid.downbeatSeconds) * 1000.0;
    state.counters["beats_f"] = BeatFMeasure(analysis.grid.beats, analysis.durationSeconds);
}
BENCHMARK(BM_AnalyzeSong)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
