// The studio at 800x600, headless: an exact seek from the start to the end of the music and
// back (the production built again from the files in memory and every step before the
// target run undrawn), and the reload after one scene file changed on disk.
//
// Data: the generated production (see KGL_BenchData.h), copied to a temporary directory so
// the reload can change a file. Skipped with a note when the data is missing.
//
// BM_StudioSeek/0:  seek 0 -> the end (manual time)
// BM_StudioSeek/1:  seek the end -> 0 (manual time)
// BM_StudioReload:  day.k3d written again, then the watcher's reload at 60 s (manual time)
// BM_StudioEdit:    a mark near 60 s moved by a step, to the frame shown (manual time); the
//                   counter seek_ms is a seek to the same time, the edit's yardstick
#include "bench/KGL_BenchData.h"
#include "platform/KGL_HeadlessGL.h"
#include "studio/KGL_Studio.h"
#include "studio/KGL_StudioMusic.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr double kEndSeconds = 1.0e9;  // clamped to the music's length

// A studio on a copy of the production, in its own headless context, for one benchmark.
class BenchStudio {
public:
    bool Open(benchmark::State& state)
    {
        const fs::path data = ProductionDir();
        if (!fs::exists(data / "escena")) {
            state.SkipWithError(("no production at " + data.string()).c_str());
            return false;
        }
        copy = fs::temp_directory_path() / "kaplo-bench-studio";
        fs::remove_all(copy);
        fs::copy(data, copy, fs::copy_options::recursive);
        previous = fs::current_path();
        fs::current_path(copy);
        if (!gl.Create(800, 600)) {
            state.SkipWithError("no headless GL context");
            return false;
        }
        StudioSetup setup;
        setup.display.screenWidth = 800;
        setup.display.screenHeight = 600;
        setup.display.useSound = 0;
        setup.studio = true;
        music = std::make_unique<StudioMusic>(MakeStepTransport());
        studio = std::make_unique<Studio>(setup, *music, gl.Frame());
        studio->Start(false);
        return true;
    }
    ~BenchStudio()
    {
        studio.reset();
        gl.Destroy();
        if (!previous.empty())
            fs::current_path(previous);
        fs::remove_all(copy);
    }
    Studio& operator*() { return *studio; }

private:
    fs::path copy, previous;
    HeadlessGL gl;
    std::unique_ptr<StudioMusic> music;
    std::unique_ptr<Studio> studio;
};

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StudioSeek(benchmark::State& state)
{
    BenchStudio studio;
    if (!studio.Open(state))
        return;
    const bool backwards = state.range(0) == 1;
    for (auto _ : state) {
        (*studio).SeekTo(backwards ? kEndSeconds : 0.0);
        const auto started = std::chrono::steady_clock::now();
        (*studio).SeekTo(backwards ? 0.0 : kEndSeconds);
        state.SetIterationTime(SecondsSince(started));
    }
}
BENCHMARK(BM_StudioSeek)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StudioReload(benchmark::State& state)
{
    BenchStudio studio;
    if (!studio.Open(state))
        return;
    (*studio).SeekTo(60.0);
    const char* scene = "escena/day.k3d";
    std::vector<char> bytes;
    {
        std::ifstream in(scene, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    uint32_t now = 0;
    for (auto _ : state) {
        fs::remove(scene);  // a new file, as an editor saves it
        std::ofstream(scene, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        now += 1000;
        const auto started = std::chrono::steady_clock::now();
        (*studio).WatchFiles(now);
        state.SetIterationTime(SecondsSince(started));
    }
    state.counters["reloads"] = (*studio).Status().reloads;
}
BENCHMARK(BM_StudioReload)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StudioEdit(benchmark::State& state)
{
    BenchStudio studio;
    if (!studio.Open(state))
        return;
    Studio& s = *studio;
    MusicTime at;
    at.seconds = 60.0;
    const std::string moved = s.Authoring().AddMark(at, "white-flash");
    if (moved.rfind("ok", 0) != 0) {
        state.SkipWithError(moved.c_str());
        return;
    }
    s.Settle();
    const int index = s.Authoring().Editor().Selected();
    int direction = 1;
    double seekSeconds = 0.0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        s.Authoring().MoveMarkBySteps(index, direction);
        s.Settle();
        state.SetIterationTime(SecondsSince(started));
        direction = -direction;
        const auto seekStarted = std::chrono::steady_clock::now();
        s.SeekTo(60.0);
        s.Settle();
        seekSeconds += SecondsSince(seekStarted);
    }
    state.counters["seek_ms"] = seekSeconds * 1000.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StudioEdit)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);



} // namespace
