#include "platform/KGL_Overlay.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>

namespace {
constexpr float kStripHeight = 34.0f;
constexpr float kMargin = 8.0f;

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
    ImGui::SetNextWindowPos(ImVec2(kMargin, kMargin));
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
        if (!view.messages.empty()) {
            ImGui::Separator();
            for (const std::string& message : view.messages)
                ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.4f, 1.0f), "%s", message.c_str());
        }
    }
    ImGui::End();
}

// The strip across the bottom; the press position along it, or -1.
float DrawStrip(const OverlayView& view)
{
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const ImVec2 origin(kMargin, screen.y - kStripHeight - kMargin);
    const ImVec2 size(std::max(screen.x - 2 * kMargin, 16.0f), kStripHeight);
    ImGui::SetNextWindowPos(origin);
    ImGui::SetNextWindowSize(size);
    ImGui::SetNextWindowBgAlpha(0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    float pressed = -1.0f;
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
            draw->AddLine(ImVec2(x, a.y + 6), ImVec2(x, b.y - 6), PaletteColour(tick.colour), 1.0f);
        }
        const float head = a.x + std::clamp(view.head, 0.0f, 1.0f) * size.x;
        draw->AddRectFilled(ImVec2(head - 1.5f, a.y), ImVec2(head + 1.5f, b.y), IM_COL32(255, 60, 60, 255));
        if (ImGui::IsItemActive())
            pressed = std::clamp((ImGui::GetIO().MousePos.x - a.x) / size.x, 0.0f, 1.0f);
    }
    ImGui::End();
    ImGui::PopStyleVar();
    return pressed;
}
} // namespace

StudioOverlay::~StudioOverlay()
{
    Close();
}

bool StudioOverlay::Open(SDL_Window* window, void* glContext)
{
    Close();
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
    return true;
}

void StudioOverlay::Close()
{
    if (!open)
        return;
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    open = false;
}

void StudioOverlay::TakeEvent(const SDL_Event& event)
{
    if (open)
        ImGui_ImplSDL2_ProcessEvent(&event);
}

float StudioOverlay::Draw(const OverlayView& view)
{
    if (!open)
        return -1.0f;
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    DrawReadout(view);
    const float pressed = DrawStrip(view);
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    return pressed;
}
