// The studio's strip and marks panel over a full timeline (640 marks), laid out by ImGui at
// 800x600 as a frame draws them, with each mark's envelope (a 27-step flash shape) and without
// (ticks only, as the strip was before it drew envelopes); and the timing of the marks that the
// overlay asks for each frame (the step each fires on, its envelope, the warnings).
#include "common/KGL_MusicFormat.h"
#include "engine/KGL_Events.h"
#include "engine/KGL_MarkTiming.h"
#include "studio/KGL_OverlayPanels.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

namespace {
constexpr int kMarks = kMarkCapacity;
constexpr double kSongSeconds = 180.0;
constexpr int kWhiteFlash = 20;

std::vector<Mark> FullTimeline()
{
    std::vector<Mark> marks;
    for (int i = 0; i < kMarks; ++i)
        marks.push_back({static_cast<uint32_t>(i * (kSongSeconds / kMarks) * MusicSecondBytes(kMusicRate, kMusicChannels)), kWhiteFlash});
    return marks;
}

OverlayView FullView(bool envelopes)
{
    OverlayView view;
    view.readout = {"1:00.000   bar 31.1   step 1501   paused", "25.0 steps/s   draw 3.0 ms + overlay 1.0 ms"};
    const std::vector<MarkTiming> timings = TimeMarks(FullTimeline(), kMusicStepBytes, 0);
    const double stepsShown = kSongSeconds * kStepsPerSecond;
    for (int i = 0; i < kMarks; ++i) {
        const MarkTiming& t = timings[static_cast<size_t>(i)];
        OverlayTick tick{static_cast<float>((t.ownStep - 1) / stepsShown), 1, i, i % 50 == 0, ""};
        tick.firesAt = static_cast<float>((t.fireStep - 1) / stepsShown);
        tick.peakAt = envelopes ? static_cast<float>((t.peakStep - 1) / stepsShown) : tick.firesAt;
        tick.endAt = envelopes ? static_cast<float>((t.endStep - 1) / stepsShown) : tick.firesAt;
        tick.ignored = envelopes && t.ignored;
        view.ticks.push_back(tick);
        OverlayPanelRow row;
        row.text = "0:00.000  1.1.1  white-flash   peak 0:00.360";
        row.colour = 1;
        view.panel.push_back(row);
    }
    view.head = 0.33f;
    view.showPanel = true;
    view.panelTitle = "640 marks   snap 1/1 by the peak   record off";
    return view;
}

void BM_StripAndPanelLayout(benchmark::State& state)
{
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800.0f, 600.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    io.FontGlobalScale = OverlayFontScale(600.0f);
    const OverlayView view = FullView(state.range(0) != 0);
    StudioPanels panels;
    for (auto _ : state) {
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        benchmark::DoNotOptimize(panels.Draw(view));
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext();
}
BENCHMARK(BM_StripAndPanelLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MarkTimings(benchmark::State& state)
{
    const std::vector<Mark> marks = FullTimeline();
    for (auto _ : state)
        benchmark::DoNotOptimize(TimeMarks(marks, kMusicStepBytes, 0));
}
BENCHMARK(BM_MarkTimings)->Unit(benchmark::kMicrosecond);
} // namespace
