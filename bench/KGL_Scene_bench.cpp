// 3D scene costs: loading a large generated K3D scene against the time its
// JPEG streams alone take to decode and its bytes to be read (the "ratio"
// counter: load time over that floor), and one draw of it in the headless
// context at 800 × 600 and 1920 × 1080 against a frame that only clears and
// finishes (the "ratio" counter: draw frame over empty frame).
#include "common/KGL_ByteWriter.h"
#include "common/KGL_File.h"
#include "common/KGL_GL.h"
#include "engine/KGL_Production.h"
#include "pic2d/KGL_JpegImage.h"
#include "pic2d/KGL_JpegWriter.h"
#include "platform/KGL_HeadlessGL.h"
#include "scene3d/KGL_K3DWriter.h"
#include "scene3d/KGL_Scene3D.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
constexpr int kMaterials = 16;
constexpr int kTexturesPerMaterial = 4;  // 64 textures, the most a scene holds
constexpr int kTextureSide = 256;
constexpr int kObjects = 120;
constexpr int kGrid = 16;  // a kGrid × kGrid quad sheet per object: 512 triangles

std::vector<uint8_t> NoisyPicture(int side, unsigned seed)
{
    std::vector<uint8_t> rgb(size_t(side) * size_t(side) * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            seed = seed * 1103515245u + 12345u;
            uint8_t noise = uint8_t((seed >> 16) & 31);
            uint8_t* p = &rgb[(size_t(y) * size_t(side) + size_t(x)) * 3];
            p[0] = uint8_t((x * 255 / side + noise) & 255);
            p[1] = uint8_t((y * 255 / side + noise) & 255);
            p[2] = uint8_t(((x ^ y) & 255) / 2 + noise);
        }
    return rgb;
}

// A wavy sheet of quads standing in the x-z plane, facing the camera on -y.
K3DObject Sheet(int index)
{
    K3DObject o;
    o.name = "Sheet" + std::to_string(index);
    float cx = float((index % 12) - 6) * 30.0f, cz = float((index / 12) - 5) * 30.0f;
    o.position = Vec3(cx, 0, cz);
    for (int j = 0; j <= kGrid; ++j)
        for (int i = 0; i <= kGrid; ++i) {
            float x = cx + float(i) * 25.0f / kGrid - 12.5f, z = cz + float(j) * 25.0f / kGrid - 12.5f;
            o.vertices.push_back(Vec3(x, 2.0f * std::sin(x * 0.3f) * std::cos(z * 0.2f), z));
            o.vertexNormals.push_back(Vec3(0, -1, 0));
            o.texVertices.push_back(Vec3(float(i) / kGrid, float(j) / kGrid, 0));
        }
    auto at = [](int i, int j) { return uint16_t(j * (kGrid + 1) + i); };
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            K3DFace a;
            a.vertex[0] = a.texVertex[0] = at(i, j);
            a.vertex[1] = a.texVertex[1] = at(i + 1, j);
            a.vertex[2] = a.texVertex[2] = at(i + 1, j + 1);
            a.normal = Vec3(0, -1, 0);
            a.slot = uint16_t((i + j) % kTexturesPerMaterial);
            K3DFace b = a;
            b.vertex[1] = b.texVertex[1] = at(i + 1, j + 1);
            b.vertex[2] = b.texVertex[2] = at(i, j + 1);
            o.faces.push_back(a);
            o.faces.push_back(b);
        }
    o.materialIndex = uint16_t(index % kMaterials);
    return o;
}

K3DScene LargeScene()
{
    K3DScene s;
    for (int i = 0; i < kObjects; ++i)
        s.objects.push_back(Sheet(i));
    for (int m = 0; m < kMaterials; ++m) {
        K3DMaterial material;
        for (int t = 0; t < kTexturesPerMaterial; ++t) {
            std::vector<uint8_t> rgb = NoisyPicture(kTextureSide, unsigned(m * 16 + t + 1));
            material.textures.push_back({"tex", EncodeJpeg(rgb.data(), kTextureSide, kTextureSide, 3, 90)});
        }
        s.materials.push_back(std::move(material));
    }
    K3DCamera camera;
    camera.name = "Camera01";
    camera.position = Vec3(0, -400, 0);
    camera.target = Vec3(0, 0, 0);
    s.cameras.push_back(camera);
    return s;
}

// The scene file, written once per run.
const std::string& LargeSceneFile(size_t* bytesOut = nullptr)
{
    static std::string path;
    static size_t size = 0;
    if (path.empty()) {
        std::vector<uint8_t> bytes;
        std::string problem;
        if (!WriteK3D(LargeScene(), bytes, problem))
            std::fprintf(stderr, "scene: %s\n", problem.c_str());
        size = bytes.size();
        path = "/tmp/kaplo-bench-large-" + std::to_string(::getpid()) + ".k3d";
        ByteWriter out;
        out.Data() = std::move(bytes);
        out.SaveTo(path.c_str());
    }
    if (bytesOut)
        *bytesOut = size;
    return path;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of this thread: loading runs on one thread, so a busy machine does not skew the ratio.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The floor of any load: the bytes read once and every embedded stream decoded.
void ReadAndDecodeStreams(const K3DScene& description, const char* path)
{
    std::vector<uint8_t> bytes;
    ReadWholeFile(path, bytes);
    std::vector<uint8_t> pixels;
    for (const K3DMaterial& m : description.materials)
        for (const K3DTexture& t : m.textures) {
            JpegImage image;
            image.ReadSizeFromStream(t.jpeg);
            pixels.resize(image.PixelBytes());
            image.ReadPixelsFromStream(t.jpeg, pixels.data(), pixels.size());
        }
    benchmark::DoNotOptimize(pixels.data());
}

void BM_LoadLargeScene(benchmark::State& state)
{
    size_t size = 0;
    const std::string& path = LargeSceneFile(&size);
    static const K3DScene description = LargeScene();
    double load = 0, floor = 0;
    for (auto _ : state) {
        double start = ThreadSeconds();
        Scene3D scene;
        if (!scene.Load(path.c_str()))
            state.SkipWithError("the generated scene did not load");
        load += ThreadSeconds() - start;
        start = ThreadSeconds();
        ReadAndDecodeStreams(description, path.c_str());
        floor += ThreadSeconds() - start;
    }
    double n = double(state.iterations());
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["load_ms"] = load * 1e3 / n;
    state.counters["decode_and_read_ms"] = floor * 1e3 / n;
    state.counters["ratio"] = floor > 0 ? load / floor : 0;
}
BENCHMARK(BM_LoadLargeScene)->Unit(benchmark::kMillisecond)->Iterations(5);

HeadlessGL& Context()
{
    static HeadlessGL gl;
    return gl;
}

// One draw of the large scene at the given size against a frame that only clears and finishes.
void BM_DrawLargeScene(benchmark::State& state)
{
    int width = int(state.range(0)), height = int(state.range(1));
    HeadlessGL& gl = Context();
    if (!gl.Valid() && !gl.Create(width, height)) {
        state.SkipWithError("no headless GL context");
        return;
    }
    gl.Frame().Create(width, height);
    gl.Frame().Bind();
    Scene3D scene;
    scene.Load(LargeSceneFile().c_str());
    scene.SetupGL(width, height);
    scene.UploadTextures(kRawPicturePath, kRawPicture2Path);
    scene.SetAllLit(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene.Draw();  // the first draw builds the driver's state programs; it is not timed
    glFinish();
    double draw = 0, empty = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene.Draw();
        glFinish();
        draw += Seconds(start);
        start = std::chrono::steady_clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
        empty += Seconds(start);
    }
    double n = double(state.iterations());
    state.counters["draw_ms"] = draw * 1e3 / n;
    state.counters["empty_frame_ms"] = empty * 1e3 / n;
    state.counters["ratio"] = empty > 0 ? draw / empty : 0;
    state.counters["triangles"] = double(kObjects * kGrid * kGrid * 2);
}
BENCHMARK(BM_DrawLargeScene)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
} // namespace
