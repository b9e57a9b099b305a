// Per-step animation costs: one Scene3D::Update of a busy scene (many animated
// objects, animated lights, a morph track) against the 40 ms engine step, and
// the wave and the deformers per vertex.
#include "common/KGL_MusicFormat.h"
#include "object3d/KGL_Object3D.h"
#include "object3d/KGL_Wave.h"
#include "pic2d/KGL_JpegWriter.h"
#include "scene3d/KGL_K3DWriter.h"
#include "scene3d/KGL_Scene3D.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kStepBudgetMicroseconds = kStepMilliseconds * 1000.0;
// The key loops include this frame, so each track gets 100 keys.
constexpr uint16_t kLastFrame = 99;

// A ring-shaped mesh of n vertices with one key per frame on every transform track.
K3DObject AnimatedObject(int index, int n, bool morph)
{
    K3DObject o;
    o.name = "OBJ" + std::to_string(index);
    for (int i = 0; i < n; ++i) {
        // At 0.01 rad a vertex, 500 vertices span about 5 rad and 2000 a little over three turns,
        // while z cycles through 0 to 16.
        float a = float(i) * 0.01f;
        o.vertices.push_back(Vec3(std::cos(a) * 10.0f, std::sin(a) * 10.0f, float(i % 17)));
    }
    o.vertexNormals.assign(size_t(n), Vec3(0, 0, 1));
    o.texVertices = {Vec3(0, 0, 0)};
    for (int f = 0; f <= kLastFrame; ++f) {
        o.positionKeys.push_back(Vec3(float(f), 0, 0));
        o.rotationKeys.push_back(Vec3(0.01f, 0.02f, 0.03f));
        o.scaleKeys.push_back(Vec3(0.001f, 0.001f, 0.001f));
        // Each frame stores a full copy of the vertices, 50000 vectors for a 500-vertex object,
        // and BusyScene asks for this on object 0 alone.
        if (morph)
            o.morphKeys.push_back(o.vertices);
    }
    return o;
}

K3DScene BusyScene(int objects, int vertices, int lights)
{
    K3DScene s;
    s.lastFrame = kLastFrame;
    for (int i = 0; i < objects; ++i)
        s.objects.push_back(AnimatedObject(i, vertices, i == 0));
    K3DMaterial m;
    m.textureList = 0;
    // An 8 by 8 grey picture encoded in memory keeps the scene free of files on disk.
    const std::vector<uint8_t> grey(8 * 8 * 3, 128);
    m.textures.push_back(K3DTexture{"grey", EncodeJpeg(grey.data(), 8, 8, 3, 90)});
    s.materials.push_back(m);
    K3DCamera c;
    c.name = "Camera01";
    c.position = Vec3(0, -100, 0);
    for (int f = 0; f <= kLastFrame; ++f)
        c.positionKeys.push_back(Vec3(float(f), -100, 0));
    s.cameras.push_back(c);
    for (int i = 0; i < lights; ++i) {
        K3DLight l;
        l.position = Vec3(float(i), 0, 10);
        l.colour = Vec3(1, 1, 1);
        l.animated = 1;
        for (int f = 0; f <= kLastFrame; ++f)
            l.keys.push_back(Vec3(float(i), float(f), 10));
        s.lights.push_back(l);
    }
    return s;
}

void SceneUpdate(benchmark::State& state)
{
    Scene3D scene;
    std::vector<uint8_t> bytes;
    std::string problem;
    // The scene goes through the K3D writer and loader, so the one timed is built from file bytes;
    // this setup stays outside the timed loop.
    if (!WriteK3D(BusyScene(int(state.range(0)), int(state.range(1)), 8), bytes, problem) ||
        !scene.LoadFromMemory(bytes, "bench.k3d")) {
        // The loader is not given problem, so a failed load needs the fallback text.
        state.SkipWithError(problem.empty() ? "scene did not load" : problem.c_str());
        return;
    }
    // OBJ1 exists with both argument sets and has no morph track, as only OBJ0 gets one.
    scene.DeformObject("OBJ1", "TWIST", 2, 1.0f, 0, 0, 0);
    for (auto _ : state) {
        scene.Update();
        benchmark::ClobberMemory();
    }
    // Seconds per step (printed with its SI prefix, e.g. 12.3u), to hold against the 40 ms budget.
    state.counters["step_time"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["objects"] = double(state.range(0));
    state.counters["vertices_each"] = double(state.range(1));
    state.SetLabel("budget " + std::to_string(int(kStepBudgetMicroseconds)) + " us per step");
}
// 60 objects of 500 vertices are 30000 in all, and 200 of 2000 are 400000; the 8 lights stay the
// same.
BENCHMARK(SceneUpdate)->Args({60, 500})->Args({200, 2000})->Unit(benchmark::kMicrosecond);

// Lays the points on a grid 33 wide: vertex 100 lands at x 1, y 3.
std::vector<MeshVertex> TubeVertices(int n)
{
    std::vector<MeshVertex> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        v[size_t(i)].x = float(i % 33);
        v[size_t(i)].y = float(i / 33);
        v[size_t(i)].z = 1.0f;
    }
    return v;
}

void WaveCompute(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<MeshVertex> vertices = TubeVertices(n);
    Wave wave;
    // The wave is handed the raw pointer to the vector's storage, so the vector must not be
    // resized while the wave is in use.
    wave.SetVertices(vertices.data());
    wave.Init(n, 0);
    for (auto _ : state) {
        wave.Compute();
        wave.Advance();
        benchmark::DoNotOptimize(vertices.data());
    }
    // Items are counted up to 4224 (64 * 66) an iteration; with 4096 vertices the whole mesh
    // counts.
    state.SetItemsProcessed(state.iterations() * std::min(n, 64 * 66));
}
BENCHMARK(WaveCompute)->Arg(4096)->Unit(benchmark::kMicrosecond);

void Deformers(benchmark::State& state)
{
    const int n = int(state.range(0));
    Object3D o;
    std::strcpy(o.name, "MESH");
    o.vertices = TubeVertices(n);
    // The base holds the same points in the same order, for ResetToBase to return to.
    for (const MeshVertex& v : o.vertices)
        o.baseVertices.push_back(Vec3(v.x, v.y, v.z));
    o.vertexCount = uint32_t(n);
    o.track.Create(1);
    // All three stay set for the whole run, so the rate covers taper, twist and bend together,
    // plus the reset inside the loop.
    o.SetDeformer("TAPER", 2, 1.0f, 0, 0, 0);
    o.SetDeformer("TWIST", 2, 1.0f, 0, 0, 0);
    o.SetDeformer("BEND", 0, -1.0f, 1.0f, 0.0f, 0.5f);
    for (auto _ : state) {
        o.ResetToBase();  // keeps the compounding taper finite
        o.Update(0);
        benchmark::DoNotOptimize(o.vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(Deformers)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace
