// The export's limits side by side in one run, each process timed whole (one iteration each):
//
// BM_ExportLimits/<w>/<h>: 100 steps (4 s of video) from music time 40 s.
//   draw_s:   kaplo --headless drawing them and reading no frame back;
//   encode_s: ffmpeg alone on the same frames (read back and stored in a file beforehand) with the
//             export's own arguments and encoder threads;
//   export_s: kaplo --export of the same steps;
//   ratio:    export_s against the larger of draw_s and encode_s (1: drawing and encoding overlap
//             perfectly); peak_MB: the export's peak resident memory; cores_busy: its processor time
//             over its wall time.
//   The kaplo runs are counted less the same run drawing only the first step at 40 s (its start-up
//   and the 1000 steps before, which it runs undrawn).
// BM_HeadlessThreads/<w>/<h>: kaplo --headless drawing 250 steps from 40 s with --threads 1, 2, 4
//   and 8 (t1_s .. t8_s, each less its start-up), the least-squares fit t = serial + parallel /
//   threads (serial_s, parallel_s) and the cores busy at 8 threads (processor time over wall time).
//
// Data: the generated production beside the build's bin/ (build/production), or the directory in
// KAPLO_DATA. Skipped with a note when the data, kaplo or ffmpeg is missing.
#include "bench/KGL_BenchData.h"
#include "bench/KGL_BenchRun.h"
#include "common/KGL_MusicFormat.h"
#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_Production.h"
#include "export/KGL_ExportReadBack.h"
#include "export/KGL_ExportThreads.h"
#include "platform/KGL_Cores.h"
#include "platform/KGL_Export.h"
#include "platform/KGL_HeadlessGL.h"
#include "run/KGL_EngineRun.h"
#include "run/KGL_RunMusic.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSkippedSteps = 1000;  // the runs start drawing at music time 40 s
constexpr const char* kStart = "40";
constexpr int kExportSteps = 100;
constexpr int kThreadSteps = 250;

// The production started in the data directory on the virtual clock, as a headless run has it.
struct HeadlessRun {
    HeadlessGL gl;
    std::unique_ptr<DemoEngine> engine = std::make_unique<DemoEngine>();
    SystemMusic music{SystemMusic::Mode::Virtual};
    DisplayOptions options;
    uint32_t step = 0;

    bool Start(int w, int h)
    {
        if (!gl.Create(w, h))
            return false;
        options.screenWidth = w;
        options.screenHeight = h;
        engine->music.UseSource(music.Source());
        StartProduction(*engine, options);
        return true;
    }
    void Step()
    {
        music.SetStep(++step);
        EngineStep(*engine, step, false);
    }
    ~HeadlessRun()
    {
        if (gl.Valid())
            StopProduction(*engine, options);
    }
};

std::string Size(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

// The frames of the export's steps as the export hands them to ffmpeg, one after another in `path`.
bool StoreFrames(const fs::path& data, int w, int h, const fs::path& path)
{
    const fs::path previous = fs::current_path();
    fs::current_path(data);
    bool stored = false;
    {
        HeadlessRun run;
        std::ofstream out(path, std::ios::binary);
        if (run.Start(w, h) && out) {
            for (int i = 0; i < kSkippedSteps; ++i)
                run.Step();
            ExportReadBack readBack([&](std::span<const uint8_t> pixels, uint64_t) {
                out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
                return bool(out);
            });
            stored = true;
            for (int i = 0; i < kExportSteps && stored; ++i) {
                run.Step();
                run.engine->Draw();
                stored = readBack.Read(run.gl.Frame(), uint64_t(i));
            }
            stored = readBack.Finish() && stored;
            readBack.Release();
        }
    }
    fs::current_path(previous);
    return stored;
}

// ffmpeg with the arguments `kaplo --export` gives it for these steps, reading the stored frames.
WholeRun EncodeAlone(const fs::path& data, int w, int h, const fs::path& frames, const fs::path& video)
{
    VideoExportSettings settings;
    settings.outputPath = video.string();
    settings.layout = ExportFrameLayout::BgraBottomRowFirst;
    settings.width = w;
    settings.height = h;
    settings.musicPath = (data / kMusicPath).string();
    settings.musicStartSeconds = StepTime(FirstDrawnStep(40.0));
    settings.totalFrames = kExportSteps;
    settings.encoderThreads = ChooseThreads(AvailableCores(), true).encoder;
    return RunProgram(FfmpegArguments(FindFfmpeg(), settings, true, video.string()), frames.string());
}

double Less(const WholeRun& run, const WholeRun& startUp)
{
    return std::max(0.0, run.seconds - startUp.seconds);
}

void BM_ExportLimits(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const fs::path data = ProductionDir();
    if (!fs::exists(data / kMusicPath) || KaploBesideBench().empty() || FindFfmpeg().empty()) {
        state.SkipWithError("needs the production (build it or set KAPLO_DATA), kaplo and ffmpeg");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("kaplo-bench-export-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string size = Size(w, h);
    const std::vector<std::string> common = {"--resolution", size, "--start", kStart};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), common.begin(), common.end());
        return more;
    };
    for (auto _ : state) {
        if (!StoreFrames(data, w, h, dir / "frames.bgra")) {
            state.SkipWithError("the frames could not be drawn and stored");
            break;
        }
        const std::string last = std::to_string(kSkippedSteps + 1 + kExportSteps);
        const WholeRun startUp = RunKaploHeadless(data.string(), with({"--steps", std::to_string(kSkippedSteps + 1)}), true);
        const WholeRun draw = RunKaploHeadless(data.string(), with({"--steps", last}), true);
        const WholeRun encode = EncodeAlone(data, w, h, dir / "frames.bgra", dir / "alone.mp4");
        const WholeRun video =
            RunKaploHeadless(data.string(), with({"--steps", last, "--export", (dir / "export.mp4").string()}), true);
        if (!startUp.ran || !draw.ran || !encode.ran || !video.ran) {
            state.SkipWithError("a run failed");
            break;
        }
        const double drawSeconds = Less(draw, startUp);
        const double exportSeconds = Less(video, startUp);
        state.SetIterationTime(exportSeconds);
        state.counters["draw_s"] = drawSeconds;
        state.counters["encode_s"] = encode.seconds;
        state.counters["export_s"] = exportSeconds;
        state.counters["ratio"] = exportSeconds / std::max({drawSeconds, encode.seconds, 1e-9});
        state.counters["peak_MB"] = video.peakBytes / 1e6;
        state.counters["cores_busy"] = video.seconds > 0.0 ? video.cpuSeconds / video.seconds : 0.0;
        state.counters["draw_cpu_s"] = std::max(0.0, draw.cpuSeconds - startUp.cpuSeconds);
        state.counters["encode_cpu_s"] = encode.cpuSeconds;
        state.counters["export_cpu_s"] = std::max(0.0, video.cpuSeconds - startUp.cpuSeconds);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

void BM_HeadlessThreads(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const fs::path data = ProductionDir();
    if (!fs::exists(data / kMusicPath) || KaploBesideBench().empty()) {
        state.SkipWithError("needs the production (build it or set KAPLO_DATA) and kaplo");
        return;
    }
    const std::string size = Size(w, h);
    const std::string last = std::to_string(kSkippedSteps + 1 + kThreadSteps);
    for (auto _ : state) {
        std::vector<double> threads, seconds;
        double busyAtEight = 0.0;
        for (int n : {1, 2, 4, 8}) {
            const std::vector<std::string> common = {"--resolution", size, "--start", kStart, "--threads",
                                                     std::to_string(n), "--steps"};
            std::vector<std::string> none = common, drawn = common;
            none.push_back(std::to_string(kSkippedSteps + 1));
            drawn.push_back(last);
            const WholeRun startUp = RunKaploHeadless(data.string(), none, true);
            const WholeRun run = RunKaploHeadless(data.string(), drawn, true);
            if (!startUp.ran || !run.ran) {
                state.SkipWithError("a run failed");
                return;
            }
            threads.push_back(n);
            seconds.push_back(Less(run, startUp));
            state.counters["t" + std::to_string(n) + "_s"] = seconds.back();
            if (n == 8)
                busyAtEight = (run.cpuSeconds - startUp.cpuSeconds) / std::max(1e-9, seconds.back());
        }
        // Least squares of t = serial + parallel x (1 / threads).
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const double n = double(threads.size());
        for (size_t i = 0; i < threads.size(); ++i) {
            const double x = 1.0 / threads[i];
            sx += x;
            sy += seconds[i];
            sxx += x * x;
            sxy += x * seconds[i];
        }
        const double parallel = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const double serial = (sy - parallel * sx) / n;
        state.SetIterationTime(seconds.back());
        state.counters["serial_s"] = serial;
        state.counters["parallel_s"] = parallel;
        state.counters["cores_busy_8"] = busyAtEight;
        state.counters["realtime_8"] = kThreadSteps * kStepSeconds / std::max(1e-9, seconds.back());
    }
}

BENCHMARK(BM_ExportLimits)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_HeadlessThreads)
    ->Args({800, 600})
    ->Args({320, 240})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
} // namespace
