#include "platform/KGL_Overlay.h"

#include "platform/KGL_Display.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>

namespace {
constexpr float kStripHeight = 34.0f;
constexpr float kMargin = 8.0f;
// The overlay is laid out for a window this high and scaled to the one it is in.
constexpr float kDesignHeight = 600.0f;
constexpr float kSmallestScale = 0.5f, kLargestScale = 2.0f;
constexpr float kReadoutWidthShare = 0.6f;  // the readout wraps rather than cover more of the width

float OverlayScale()
{
    return std::clamp(ImGui::GetIO().DisplaySize.y / kDesignHeight, kSmallestScale, kLargestScale);
}

void WarmLines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.4f, 1.0f), "%s", line.c_str());
}

// One colour per kind of event, in the order of the kinds.
constexpr ImU32 kPalette[] = {
    IM_COL32(255, 210, 60, 255),  IM_COL32(255, 255, 255, 255), IM_COL32(255, 140, 200, 255),
    IM_COL32(120, 200, 255, 255), IM_COL32(120, 255, 140, 255), IM_COL32(200, 140, 255, 255),
    IM_COL32(255, 150, 80, 255),  IM_COL32(255, 90, 90, 255),   IM_COL32(90, 220, 220, 255),
    IM_COL32(130, 130, 130, 255),
};
static_assert(sizeof kPalette / sizeof kPalette[0] == kOverlayGrey + 1, "a colour per kind, then the grey");
constexpr int kPaletteSize = sizeof kPalette / sizeof kPalette[0];

ImU32 PaletteColour(int index)
{
    return kPalette[((index % kPaletteSize) + kPaletteSize) % kPaletteSize];
}

void DrawReadout(const OverlayView& view)
{
    const float scale = OverlayScale();
    ImGui::SetNextWindowPos(ImVec2(kMargin * scale, kMargin * scale));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(ImGui::GetIO().DisplaySize.x * kReadoutWidthShare,
                                                             ImGui::GetIO().DisplaySize.y * 0.75f));
    ImGui::SetNextWindowBgAlpha(0.55f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
    if (ImGui::Begin("readout", nullptr, flags)) {
        for (const std::string& line : view.readout)
            ImGui::TextUnformatted(line.c_str());
        if (!view.legend.empty()) {
            ImGui::Separator();
            for (size_t i = 0; i < view.legend.size(); ++i) {
                if (view.legend[i].empty())
                    continue;
                ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(PaletteColour(static_cast<int>(i))), "|");
                ImGui::SameLine();
                ImGui::TextUnformatted(view.legend[i].c_str());
                if (i + 1 < view.legend.size() && (i % 3) != 2)
                    ImGui::SameLine();
            }
        }
        ImGui::PushTextWrapPos(ImGui::GetIO().DisplaySize.x * kReadoutWidthShare - kMargin * scale);
        if (!view.messages.empty()) {
            ImGui::Separator();
            WarmLines(view.messages);
        }
        if (view.showHistory) {
            ImGui::Separator();
            ImGui::TextUnformatted(view.history.empty() ? "no messages" : "messages so far:");
            WarmLines(view.history);
        }
        if (view.showHelp) {
            ImGui::Separator();
            for (const std::string& line : view.help)
                ImGui::TextUnformatted(line.c_str());
        }
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
}

// The strip across the bottom, drawn; where it lies on the window.
StripArea DrawStrip(const OverlayView& view)
{
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const float scale = OverlayScale();
    const float margin = kMargin * scale;
    const ImVec2 origin(margin, screen.y - kStripHeight * scale - margin);
    const ImVec2 size(std::max(screen.x - 2 * margin, 16.0f), kStripHeight * scale);
    ImGui::SetNextWindowPos(origin);
    ImGui::SetNextWindowSize(size);
    ImGui::SetNextWindowBgAlpha(0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const StripArea area{origin.x, origin.y, size.x, size.y};
    if (ImGui::Begin("strip", nullptr, flags)) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 a = ImGui::GetCursorScreenPos();
        const ImVec2 b(a.x + size.x, a.y + size.y);
        ImGui::InvisibleButton("timeline", size);
        draw->AddRectFilled(a, b, IM_COL32(0, 0, 0, 150), 3.0f);
        if (view.looping)
            draw->AddRectFilled(ImVec2(a.x + view.loopStart * size.x, a.y),
                                ImVec2(a.x + view.loopEnd * size.x, b.y), IM_COL32(80, 120, 255, 90));
        for (const OverlayTick& tick : view.ticks) {
            const float x = a.x + tick.at * size.x;
            draw->AddLine(ImVec2(x, a.y + 6 * scale), ImVec2(x, b.y - 6 * scale), PaletteColour(tick.colour), 1.0f);
        }
        const float head = a.x + std::clamp(view.head, 0.0f, 1.0f) * size.x;
        draw->AddRectFilled(ImVec2(head - 1.5f, a.y), ImVec2(head + 1.5f, b.y), IM_COL32(255, 60, 60, 255));
    }
    ImGui::End();
    ImGui::PopStyleVar();
    return area;
}
} // namespace

StudioOverlay::~StudioOverlay()
{
    Close();
}

bool StudioOverlay::Open(DisplayWindow& display)
{
    Close();
    SDL_Window* window = display.Window();
    void* glContext = display.Context();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    if (!ImGui_ImplSDL2_InitForOpenGL(window, glContext) || !ImGui_ImplOpenGL2_Init() ||
        !ImGui_ImplOpenGL2_CreateDeviceObjects()) {  // the font texture now, not at the first frame
        ImGui::DestroyContext();
        return false;
    }
    open = true;
    tapped = &display;
    display.SetEventTap([this](const SDL_Event& event) { TakeEvent(event); });
    return true;
}

void StudioOverlay::Close()
{
    if (!open)
        return;
    if (tapped)
        tapped->SetEventTap({});
    tapped = nullptr;
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    open = false;
}

void StudioOverlay::TakeEvent(const SDL_Event& event)
{
    if (!open)
        return;
    ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
        mouseActivity = true;
    // The strip follows the window's own mouse events: a press on it starts a drag that lasts
    // until the button goes up, wherever the pointer goes meanwhile.
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
        dragging = strip.Holds(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
        pressedSinceDraw = dragging;  // a click up again before the next draw still seeks
        dragX = static_cast<float>(event.button.x);
    } else if (event.type == SDL_MOUSEMOTION && dragging) {
        dragX = static_cast<float>(event.motion.x);
    } else if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT) {
        dragging = false;
    }
}

bool StudioOverlay::TakeMouseActivity()
{
    const bool activity = mouseActivity;
    mouseActivity = false;
    return activity;
}

float StudioOverlay::Draw(const OverlayView& view)
{
    if (!open)
        return -1.0f;
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::GetIO().FontGlobalScale = OverlayScale();
    ImGui::NewFrame();
    DrawReadout(view);
    strip = DrawStrip(view);
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    const bool pressed = dragging || pressedSinceDraw;
    pressedSinceDraw = false;
    return pressed ? std::clamp((dragX - strip.x) / strip.width, 0.0f, 1.0f) : -1.0f;
}
