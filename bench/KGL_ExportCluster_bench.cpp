// Segmented export against an export in one piece: kaplo run as a program on the production,
// 20 s of video (music time 40 to 60 s) with the default encoder settings, wall time measured.
//
// Data: the generated production beside the build's bin/ (build/production), or KAPLO_DATA; the
// kaplo program beside this one. Skipped with a note when the data or ffmpeg is missing.
//
// BM_ExportCluster/<w>/<h>/<way>: "realtime" is video seconds per second (above 1: faster than
//   real time).
//   way 0: one process (kaplo --export);
//   way 1: --segments 4 --jobs 2, the join included;
//   way 2: the 4 segments each run alone (--segment S, one after the other), then --join alone:
//          "slowest_segment_s" and "join_s" are the parts of the model for 4 machines, whose
//          "model_4_machines_realtime" is 20 s / (slowest segment + join).
#include "bench/KGL_BenchData.h"
#include "export/KGL_ExportSegments.h"
#include "platform/KGL_Export.h"
#include "platform/KGL_Spawn.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr double kVideoSeconds = 20.0;
constexpr int kSegments = 4;

std::string KaploPath()
{
    std::error_code error;
    return (fs::read_symlink("/proc/self/exe", error).parent_path() / "kaplo").string();
}

// Runs kaplo with these options on the production; its wall time in seconds, or a negative number on failure.
double TimeKaplo(const std::vector<std::string>& options)
{
    std::vector<std::string> args = {KaploPath(), "--data", ProductionDir()};
    args.insert(args.end(), options.begin(), options.end());
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    SpawnFiles files;
    files.err = open("/dev/null", O_WRONLY | O_CLOEXEC);  // its progress lines would break up the table
    const pid_t pid = SpawnProgram(args, files, false, error);
    if (files.err >= 0)
        close(files.err);
    if (pid < 0 || WaitProgram(pid) != 0)
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_ExportCluster(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const int way = int(state.range(2));
    if (!fs::exists(fs::path(ProductionDir()) / "escena")) {
        state.SkipWithError("no production (build it or set KAPLO_DATA)");
        return;
    }
    if (FindFfmpeg().empty()) {
        state.SkipWithError("no ffmpeg on the PATH");
        return;
    }
    const fs::path output = fs::temp_directory_path() / "kaplo-bench-cluster.mp4";
    const std::vector<std::string> export_ = {"--export", output.string(), "--resolution",
                                              std::to_string(w) + "x" + std::to_string(h), "--start", "40",
                                              "--steps", "1500"};
    const std::vector<std::string> split = {"--segments", std::to_string(kSegments)};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    for (auto _ : state) {
        double seconds = 0.0;
        if (way == 0) {
            seconds = TimeKaplo(export_);
        } else if (way == 1) {
            seconds = TimeKaplo(with(with(export_, split), {"--jobs", "2"}));
        } else {
            double slowest = 0.0;
            for (int s = 0; s < kSegments && seconds >= 0.0; ++s) {
                const double one = TimeKaplo(with(with(export_, split), {"--segment", std::to_string(s)}));
                slowest = std::max(slowest, one);
                seconds = one < 0.0 ? -1.0 : seconds + one;
            }
            const double join = seconds < 0.0 ? -1.0 : TimeKaplo(with(with(export_, split), {"--join"}));
            state.counters["slowest_segment_s"] = slowest;
            state.counters["join_s"] = join;
            state.counters["model_4_machines_realtime"] = kVideoSeconds / (slowest + join);
            seconds = join < 0.0 ? -1.0 : seconds + join;
        }
        if (seconds < 0.0) {
            state.SkipWithError("kaplo failed");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["realtime"] = kVideoSeconds / seconds;
    }
    std::error_code ignored;
    fs::remove(output, ignored);
    fs::remove_all(PartsFolder(output.string()), ignored);
}
} // namespace

BENCHMARK(BM_ExportCluster)
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2}})
    ->ArgsProduct({{640}, {360}, {0, 1, 2}})
    ->Iterations(1)
    ->Repetitions(1)  // minutes a row; one pass is enough to see the ratios
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
