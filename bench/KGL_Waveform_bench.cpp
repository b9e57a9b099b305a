// The studio's waveform: the whole soundtrack decoded and reduced to its peak pyramid (done
// once, off the drawing thread), and one strip's 800 columns read from it at the widest and
// the closest zoom (done every drawn frame).
#include "bench/KGL_BenchData.h"
#include "engine/KGL_Production.h"
#include "studio/KGL_WaveformLoader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace {

std::string Soundtrack()
{
    return (std::filesystem::path(ProductionDir()) / kMusicPath).string();
}

void BM_WaveformPeaks(benchmark::State& state)
{
    double songSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const PeakPyramid peaks = DecodePeaks(Soundtrack());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        songSeconds = peaks.LengthSeconds();
    }
    if (songSeconds <= 0.0)
        state.SkipWithError("no soundtrack to decode");
    state.counters["song_s"] = songSeconds;
}
BENCHMARK(BM_WaveformPeaks)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Arg 0: the whole song in 800 columns; 1: three steps (120 ms) in 800 columns.
void BM_WaveformColumns(benchmark::State& state)
{
    static const PeakPyramid peaks = DecodePeaks(Soundtrack());
    if (peaks.Empty()) {
        state.SkipWithError("no soundtrack to decode");
        return;
    }
    const double length = peaks.LengthSeconds();
    const double start = state.range(0) == 0 ? 0.0 : length / 2;
    const double end = state.range(0) == 0 ? length : start + 0.12;
    for (auto _ : state)
        benchmark::DoNotOptimize(peaks.Columns(start, end, 800));
}
BENCHMARK(BM_WaveformColumns)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
