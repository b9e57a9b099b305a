// Start-up: from "GO !" to the first frame of the production (every file loaded, the
// first engine step and its draw finished), headless at 800x600, against its floor:
// reading every byte of the production's files and decoding every JPEG stream in them.
//
// Data: the generated production beside the build's bin/ (build/production), or the directory in
// KAPLO_DATA. Skipped with a note when the data is missing.
//
// BM_StartUp:        StartProduction, the first step, the first draw and glFinish (manual time);
//                    "loading_ms" is StartProduction (files read, pictures decoded, textures and
//                    their mipmaps uploaded), "first_frame_ms" the first step and draw (the
//                    rasteriser builds its programs for each new state); "heap_loading_mb" is what
//                    the heap holds more after StartProduction (the production's own data and the
//                    driver's copies of its pictures), "heap_first_frame_mb" what the first step
//                    and draw add to it (the rasteriser's programs and buffers)
// BM_StartUpFloor:   every file read whole, every JPEG stream in them decoded; the counter
//                    "decoded_bytes" is what the decoded pictures and the decoded music hold,
//                    "reading_ms" and "decoding_ms" the two shares of its time, "picture_bytes" the
//                    decoded pictures alone
#include "bench/KGL_BenchData.h"
#include "common/KGL_File.h"
#include "common/KGL_GL.h"
#include "engine/KGL_DemoEngine.h"
#include "engine/KGL_Production.h"
#include "pic2d/KGL_JpegImage.h"
#include "platform/KGL_HeadlessGL.h"
#include "run/KGL_EngineRun.h"
#include "run/KGL_RunMusic.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Decodes every JPEG stream that starts in bytes (a start-of-image marker followed by a marker);
// the decoded size of each is added to decodedBytes.
void DecodeEveryStream(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels, double& decodedBytes)
{
    for (size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF || bytes[i + 1] != 0xD8 || bytes[i + 2] != 0xFF)
            continue;
        std::span<const uint8_t> stream(bytes.data() + i, bytes.size() - i);
        JpegImage image;
        image.ReadSizeFromStream(stream);
        if (image.Width() <= 0 || image.Height() <= 0 || image.Width() > pictureMaxSide ||
            image.Height() > pictureMaxSide)
            continue;
        pixels.resize(image.PixelBytes());
        image.ReadPixelsFromStream(stream, pixels.data(), pixels.size());
        decodedBytes += double(pixels.size());
    }
}

// What the process's heap hands out now, small and large blocks together, in MB.
double HeapInUseMegabytes()
{
    const struct mallinfo2 heap = mallinfo2();
    return double(heap.uordblks + heap.hblkhd) / 1e6;
}

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

bool HaveProduction(benchmark::State& state, const fs::path& data)
{
    if (fs::exists(data / kMusicPath))
        return true;
    state.SkipWithError(("no production at " + data.string() + " (build it or set KAPLO_DATA)").c_str());
    return false;
}

void BM_StartUp(benchmark::State& state)
{
    const fs::path data = ProductionDir();
    if (!HaveProduction(state, data))
        return;
    const fs::path previous = fs::current_path();
    fs::current_path(data);
    HeadlessGL gl;
    if (!gl.Create(800, 600)) {
        fs::current_path(previous);
        state.SkipWithError("no headless GL context");
        return;
    }
    DisplayOptions options;
    options.screenWidth = 800;
    options.screenHeight = 600;
    double loading = 0.0, firstFrame = 0.0, heapLoading = 0.0, heapFirstFrame = 0.0;
    for (auto _ : state) {
        auto engine = std::make_unique<DemoEngine>();
        SystemMusic music(SystemMusic::Mode::Virtual);
        engine->music.UseSource(music.Source());
        const double heapBefore = HeapInUseMegabytes();
        const auto started = std::chrono::steady_clock::now();
        StartProduction(*engine, options);
        glFinish();
        const auto loaded = std::chrono::steady_clock::now();
        const double heapLoaded = HeapInUseMegabytes();
        music.SetStep(1);
        EngineStep(*engine, 1, false);
        engine->Draw();
        glFinish();
        const auto drawn = std::chrono::steady_clock::now();
        heapLoading += heapLoaded - heapBefore;
        heapFirstFrame += HeapInUseMegabytes() - heapLoaded;
        loading += Milliseconds(loaded - started);
        firstFrame += Milliseconds(drawn - loaded);
        state.SetIterationTime(std::chrono::duration<double>(drawn - started).count());
        StopProduction(*engine, options);
    }
    state.counters["loading_ms"] = loading / double(state.iterations());
    state.counters["first_frame_ms"] = firstFrame / double(state.iterations());
    state.counters["heap_loading_mb"] = heapLoading / double(state.iterations());
    state.counters["heap_first_frame_mb"] = heapFirstFrame / double(state.iterations());
    gl.Destroy();
    fs::current_path(previous);
}
BENCHMARK(BM_StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartUpFloor(benchmark::State& state)
{
    const fs::path data = ProductionDir();
    if (!HaveProduction(state, data))
        return;
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(data / "escena"))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    double decoded = 0.0, reading = 0.0, decoding = 0.0;
    std::vector<uint8_t> bytes, pixels;
    for (auto _ : state) {
        decoded = 0.0;
        for (const fs::path& file : files) {
            const auto started = std::chrono::steady_clock::now();
            ReadWholeFile(file.c_str(), bytes);
            const auto read = std::chrono::steady_clock::now();
            if (file.extension() != ".mp3")
                DecodeEveryStream(bytes, pixels, decoded);
            reading += Milliseconds(read - started);
            decoding += Milliseconds(std::chrono::steady_clock::now() - read);
        }
    }
    state.counters["reading_ms"] = reading / double(state.iterations());
    state.counters["decoding_ms"] = decoding / double(state.iterations());
    const MusicFileInfo music = ReadMusicInfo((data / kMusicPath).c_str());
    state.counters["decoded_bytes"] = decoded + double(music.lengthBytes);
    state.counters["picture_bytes"] = decoded;
}
BENCHMARK(BM_StartUpFloor)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
