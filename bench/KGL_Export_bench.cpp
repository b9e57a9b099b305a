// Video export speed against real time: the production run headless on the virtual clock,
// every step drawn, read back and handed to ffmpeg (libx264, yuv420p, the music muxed), the
// way `kaplo --export` does it, and the same run with the frames only read back.
//
// Data: the generated production beside the build's bin/ (build/production), or the directory in
// KAPLO_DATA. Skipped with a note when the data or ffmpeg is missing.
//
// BM_Export/<w>/<h>/<way>:      75 steps (3 s of video) from music time 40 s, ffmpeg finished and
//                               the file named; "realtime" is video seconds per second (above 1:
//                               faster than real time). Way 0: each frame read back as RGB while
//                               the GL waits, libx264 at its own defaults (medium, crf 23); way 1:
//                               as kaplo --export does it now (two pixel buffers taking turns,
//                               BGRA bottom row first, the export's default preset and crf)
// BM_DrawAndRead/<w>/<h>/<way>: the same steps drawn and read back, no encoder: the share ffmpeg takes
#include "bench/KGL_BenchData.h"
#include "run/KGL_EngineRun.h"
#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_Production.h"
#include "platform/KGL_Export.h"
#include "export/KGL_ExportReadBack.h"
#include "platform/KGL_HeadlessGL.h"
#include "run/KGL_RunMusic.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSkippedSteps = 1000;  // the run starts drawing at music time 40 s
constexpr int kDrawnSteps = 75;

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

// The frames of one drawn step, read back the way `way` says; empty while the pixel buffers
// still hold the only frame.
std::span<const uint8_t> ReadBack(HeadlessRun& run, int way, ExportReadBack& buffers, std::vector<uint8_t>& rgb)
{
    if (way == 0) {
        run.gl.Frame().ReadRGB(rgb);
        return rgb;
    }
    buffers.Queue(run.gl.Frame());
    return buffers.Take(false);
}

void RunSteps(benchmark::State& state, bool encode)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const int way = int(state.range(2));
    const fs::path data = ProductionDir();
    if (!fs::exists(data / kMusicPath)) {
        state.SkipWithError(("no production at " + data.string() + " (build it or set KAPLO_DATA)").c_str());
        return;
    }
    if (encode && FindFfmpeg().empty()) {
        state.SkipWithError("no ffmpeg on the PATH");
        return;
    }
    const fs::path previous = fs::current_path();
    const fs::path output = fs::temp_directory_path() / "kaplo-bench-export.mp4";
    fs::current_path(data);
    {
        HeadlessRun run;
        if (!run.Start(w, h)) {
            fs::current_path(previous);
            state.SkipWithError("no headless GL context");
            return;
        }
        for (int i = 0; i < kSkippedSteps; ++i)
            run.Step();
        std::vector<uint8_t> rgb;
        for (auto _ : state) {
            VideoExport video;
            VideoExportSettings settings;
            settings.outputPath = output.string();
            settings.width = w;
            settings.height = h;
            settings.musicPath = kMusicPath;
            settings.musicStartSeconds = kSkippedSteps * kStepSeconds;
            settings.totalFrames = kDrawnSteps;
            if (way == 0) {
                settings.preset = "medium";
                settings.crf = 23;
            } else {
                settings.layout = ExportFrameLayout::BgraBottomRowFirst;
            }
            ExportReadBack buffers;
            const auto started = std::chrono::steady_clock::now();
            if (encode && !video.Start(settings)) {
                state.SkipWithError(video.Error().c_str());
                break;
            }
            bool failed = false;
            for (int i = 0; i <= kDrawnSteps && !failed; ++i) {
                std::span<const uint8_t> pixels;
                if (i < kDrawnSteps) {
                    run.Step();
                    run.engine->Draw();
                    pixels = ReadBack(run, way, buffers, rgb);
                } else if (way == 1) {
                    pixels = buffers.Take(true);
                }
                if (encode && !pixels.empty() && !video.AddFrame(pixels)) {
                    state.SkipWithError(video.Error().c_str());
                    failed = true;
                }
            }
            buffers.Release();
            if (failed)
                break;
            if (encode && !video.Finish()) {
                state.SkipWithError(video.Error().c_str());
                break;
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            state.SetIterationTime(seconds);
            state.counters["realtime"] = kDrawnSteps * kStepSeconds / seconds;
            state.counters["steps/s"] = kDrawnSteps / seconds;
        }
    }
    std::error_code ignored;
    fs::remove(output, ignored);
    fs::current_path(previous);
}

void BM_Export(benchmark::State& state)
{
    RunSteps(state, true);
}
void BM_DrawAndRead(benchmark::State& state)
{
    RunSteps(state, false);
}

BENCHMARK(BM_Export)
    ->ArgsProduct({{1280}, {720}, {0, 1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_DrawAndRead)
    ->ArgsProduct({{1280}, {720}, {0, 1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
} // namespace
