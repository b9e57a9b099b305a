// The production's engine step and draw, per scene, in the headless GL context.
//
// Data: the generated production beside the build's bin/ (build/production), or the directory in
// KAPLO_DATA. Every benchmark is skipped with a note when the data is missing.
//
// BM_ProductionStep/<scene>:        events, end test and update of one engine step with that scene
//                                   current (0 drim, 1 sad, 2 day, 3 day with stun on top); the
//                                   music position is held before the first mark
// BM_ProductionDraw/<scene>/<w>/<h>: one DemoEngine::Draw and the finish of the frame; at 16x16
//                                   the rasteriser has next to nothing to fill, so it is the
//                                   CPU a draw takes to hand over its state and vertices
// BM_ClearAndPresent/<w>/<h>:       the reference: a frame that only clears and is finished
// BM_DrawPasses/<scene>/<w>/<h>:     the same draw with the GL finished after every pass; one
//                                   counter per pass ("NNN|scene|pass"), microseconds a frame
// BM_ReadBack/<w>/<h>:              the frame read back as RGB, top row first (an export's step)
#include "bench/KGL_BenchData.h"
#include "common/KGL_DrawProbe.h"
#include "common/KGL_GL.h"
#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_Production.h"
#include "platform/KGL_HeadlessGL.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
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
    e.StartMusic(kMusicPath, 0);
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

// The production at the benchmark's size (ranges 1 and 2) with its scene (range 0) selected,
// updated and drawn once; null (the benchmark skipped) without the production.
DemoEngine* DrawnOnce(benchmark::State& state)
{
    const int w = int(state.range(1)), h = int(state.range(2));
    Production& p = SetUp(w, h);
    if (!p.ready) {
        state.SkipWithError(("no production at " + ProductionDir()).c_str());
        return nullptr;
    }
    DemoEngine& e = *p.engine;
    Select(e, int(state.range(0)));
    e.Update();
    e.Draw();  // the first draw of a GL state also builds the driver's programs for it
    glFinish();
    return &e;
}

void BM_ProductionDraw(benchmark::State& state)
{
    DemoEngine* drawn = DrawnOnce(state);
    if (!drawn)
        return;
    DemoEngine& e = *drawn;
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

// The time of each pass: the GL is finished at every mark, so a pass's figure holds the
// rasteriser's work for what it issued. Finishing stops the driver from overlapping passes,
// so the sum is a little above the plain draw.
class PassTimer {
public:
    void Start()
    {
        scene = "frame";
        glFinish();
        last = std::chrono::steady_clock::now();
        order = 0;
    }

    void PassEnded(const char* pass, const char* detail)
    {
        glFinish();
        const auto now = std::chrono::steady_clock::now();
        const double us = std::chrono::duration<double, std::micro>(now - last).count();
        last = now;
        std::string label;
        if (std::string(pass) == kDrawProbeScene) {
            label = std::string(detail) + ": set-up";
            scene = detail;
        } else {
            label = scene + ": " + pass + (detail ? std::string(" ") + detail : std::string());
        }
        char key[16];
        std::snprintf(key, sizeof key, "%03d|", order++);
        totals[key + label] += us;
    }

    std::map<std::string, double> totals;

private:
    std::string scene;
    std::chrono::steady_clock::time_point last;
    int order = 0;
};

void BM_DrawPasses(benchmark::State& state)
{
    DemoEngine* drawn = DrawnOnce(state);
    if (!drawn)
        return;
    DemoEngine& e = *drawn;
    PassTimer timer;
    DrawProbe probe;
    probe.context = &timer;
    probe.passEnded = [](void* t, const char* pass, const char* detail) {
        static_cast<PassTimer*>(t)->PassEnded(pass, detail);
    };
    SetDrawProbe(probe);
    for (auto _ : state) {
        timer.Start();
        e.Draw();
        timer.PassEnded("rest of the frame", nullptr);
    }
    SetDrawProbe(DrawProbe{});
    for (const auto& [name, total] : timer.totals)
        state.counters[name] = total / double(state.iterations());
}

void BM_ReadBack(benchmark::State& state)
{
    HeadlessGL& gl = Context(int(state.range(0)), int(state.range(1)));
    std::vector<uint8_t> rgb;
    for (auto _ : state) {
        gl.Frame().ReadRGB(rgb);
        benchmark::DoNotOptimize(rgb.data());
    }
}

BENCHMARK(BM_ProductionStep)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProductionDraw)
    ->ArgsProduct({{0, 1, 2, 3}, {16}, {16}})
    ->ArgsProduct({{0, 1, 2, 3}, {800}, {600}})
    ->ArgsProduct({{0, 1, 2, 3}, {1920}, {1080}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearAndPresent)->Args({16, 16})->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawPasses)->ArgsProduct({{0, 1, 2, 3}, {800}, {600}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBack)->Args({800, 600})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

} // namespace
