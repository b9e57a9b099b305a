// Engine steps per second of a headless run: each iteration is one whole step
// of the program's headless loop (events, end test, update, draw and the
// finish of the frame) at 800 x 600, with the engine holding empty scenes (no
// data directory is read). Its items/s is steps per second; the production
// has to manage 25.
#include "common/KGL_GL.h"
#include "engine/KGL_DemoEngine.h"
#include "platform/KGL_HeadlessGL.h"
#include "run/KGL_EngineRun.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {
void BM_HeadlessStepEmptyScenes(benchmark::State& state)
{
    HeadlessGL gl;
    if (!gl.Create(800, 600)) {
        state.SkipWithError("no headless GL context");
        return;
    }
    // An empty working directory: every loader finds nothing and leaves its object empty.
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::path empty = std::filesystem::temp_directory_path() / "kaplo-bench-empty";
    std::filesystem::create_directories(empty);
    std::filesystem::current_path(empty);
    static DemoEngine engine;
    DisplayOptions options;
    options.useSound = 0;
    StartProduction(engine, options);
    std::filesystem::current_path(previous);
    uint32_t step = 0;
    for (auto _ : state) {
        EngineStep(engine, ++step, false);
        engine.Draw();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
    StopProduction(engine, options);
}
BENCHMARK(BM_HeadlessStepEmptyScenes)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
