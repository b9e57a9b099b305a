// The production's engine step and draw, per scene, in the headless GL context.
//
// Data: the generated production beside the build's bin/ (build/production), or the directory in
// KAPLO_DATA. Every benchmark is skipped with a note when the data is missing.
//
// BM_ProductionStep/<scene>:        events, end test and update of one engine step with that scene
//                                   current (0 drim, 1 sad, 2 day, 3 day with stun on top); the
//                                   music position is held before the first mark
// BM_ProductionDraw/<scene>/<w>/<h>: one DemoEngine::Draw and the finish of the frame
// BM_ClearAndPresent/<w>/<h>:       the reference: a frame that only clears and is finished
#include "bench/KGL_BenchData.h"
#include "common/KGL_GL.h"
#include "engine/KGL_DemoEngine.h"
#include "platform/KGL_HeadlessGL.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

HeadlessGL& Context(int w, int h)
{
    static HeadlessGL gl;
    if (!gl.Valid())
        gl.Create(w, h);
    if (gl.Frame().Width() != w || gl.Frame().Height() != h)
        gl.Frame().Create(w, h);
    gl.Frame().Bind();
    return gl;
}

// The music position, held still: the steps measure one scene, so no mark switches it away.
struct StepClock {
    uint32_t position = 0;
};

MusicSource ClockSource(StepClock& clock)
{
    MusicSource source;
    source.context = &clock;
    source.open = [](void*, const char*, uint32_t* length) {
        *length = UINT32_MAX;
        return true;
    };
    source.play = [](void* c) { static_cast<StepClock*>(c)->position = 0; };
    source.position = [](void* c) { return static_cast<StepClock*>(c)->position; };
    source.stop = [](void*) {};
    return source;
}

// One production set up at one screen size; rebuilt when the size changes.
struct Production {
    std::unique_ptr<DemoEngine> engine;
    StepClock clock;
    int width = 0, height = 0;
    bool ready = false;
};

Production& SetUp(int w, int h)
{
    static Production production;
    Context(w, h);
    if (production.engine && production.width == w && production.height == h)
        return production;
    const std::string dir = ProductionDir();
    production.ready = fs::exists(fs::path(dir) / "escena" / "drim.k3d");
    production.engine = std::make_unique<DemoEngine>();
    production.width = w;
    production.height = h;
    if (!production.ready)
        return production;
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    DemoEngine& e = *production.engine;
    e.music.UseSource(ClockSource(production.clock));
    e.SetMotionBlur(0);
    e.SetupProduction(w, h);
    e.SetLoop(0);
    e.StartMusic("escena/TRK-KAPLO.mp3", 0);
    e.LoadScript("escena/actions.bin");
    fs::current_path(previous);
    return production;
}

// Selects the scene as the events would: activated, current, stun on top for selection 3.
void Select(DemoEngine& e, int selection)
{
    Scene3D* scenes[] = {&e.drim, &e.sad, &e.day, &e.day};
    scenes[selection]->Activate();
    e.currentScene = selection == 3 ? 2 : selection;
    e.stunOnTop = selection == 3 ? 1 : 0;
}

void BM_ProductionStep(benchmark::State& state)
{
    Production& p = SetUp(800, 600);
    if (!p.ready) {
        state.SkipWithError(("no production at " + ProductionDir()).c_str());
        return;
    }
    DemoEngine& e = *p.engine;
    Select(e, int(state.range(0)));
    for (auto _ : state) {
        e.ProcessEvents();
        benchmark::DoNotOptimize(e.CheckEnd());
        e.Update();
    }
}

void BM_ProductionDraw(benchmark::State& state)
{
    const int w = int(state.range(1)), h = int(state.range(2));
    Production& p = SetUp(w, h);
    if (!p.ready) {
        state.SkipWithError(("no production at " + ProductionDir()).c_str());
        return;
    }
    DemoEngine& e = *p.engine;
    Select(e, int(state.range(0)));
    e.Update();
    e.Draw();  // the first draw of a GL state also builds the driver's programs for it
    glFinish();
    for (auto _ : state) {
        e.Draw();
        glFinish();
    }
}

void BM_ClearAndPresent(benchmark::State& state)
{
    Context(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }
}

BENCHMARK(BM_ProductionStep)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProductionDraw)
    ->ArgsProduct({{0, 1, 2, 3}, {800}, {600}})
    ->ArgsProduct({{0, 1, 2, 3}, {1920}, {1080}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearAndPresent)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

} // namespace
