/*
 * Runs Dear ImGui on a display window through its SDL2 and OpenGL2 back ends. Open creates the
 * context and sets a tap on the window; each event then goes to ImGui first, and motion, the left
 * button and the wheel go on to the pointer listener. The caller draws between BeginFrame and
 * EndFrame. Positions and sizes are divided by the density read in Open, so the overlay and its
 * listener share the same points.
 */
#include "platform/KGL_Overlay.h"

#include "platform/KGL_Display.h"
#include "platform/KGL_Video.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

OverlayBackEnd::~OverlayBackEnd()
{
    Close();
}

bool OverlayBackEnd::Open(DisplayWindow& display)
{
    // Opening again first drops the earlier context and tap; on a closed overlay this does
    // nothing.
    Close();
    SDL_Window* window = display.Window();
    void* glContext = display.Context();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // With no file name ImGui neither loads nor saves its window settings.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    if (!ImGui_ImplSDL2_InitForOpenGL(window, glContext) || !ImGui_ImplOpenGL2_Init() ||
        !ImGui_ImplOpenGL2_CreateDeviceObjects()) {  // the font texture now, not at the first frame
        ImGui::DestroyContext();
        return false;
    }
    open = true;
    density = ScreenDensity(SDL_GetWindowDisplayIndex(window));
    tapped = &display;
    // The tap holds this object's address, so Close must remove it before the object is gone; the
    // destructor sees to that.
    display.SetEventTap([this](const SDL_Event& event) { TakeEvent(event); });
    return true;
}

void OverlayBackEnd::Close()
{
    if (!open)
        return;
    // Only a pointer to the window is kept, so it must still exist here. The tap goes before the
    // back ends, and they go before the context they work on.
    if (tapped)
        tapped->SetEventTap({});
    tapped = nullptr;
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    open = false;
}

void OverlayBackEnd::TakeEvent(const SDL_Event& event)
{
    if (!open)
        return;
    ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP ||
        event.type == SDL_MOUSEWHEEL || event.type == SDL_TEXTINPUT)
        mouseActivity = true;
    if (!pointer)
        return;
    OverlayPointer seen;
    if (event.type == SDL_MOUSEMOTION) {
        seen.kind = OverlayPointer::Kind::Move;
        seen.x = static_cast<float>(event.motion.x);
        seen.y = static_cast<float>(event.motion.y);
    } else if ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) &&
               event.button.button == SDL_BUTTON_LEFT) {
        seen.kind = event.type == SDL_MOUSEBUTTONDOWN ? OverlayPointer::Kind::Press : OverlayPointer::Kind::Release;
        seen.x = static_cast<float>(event.button.x);
        seen.y = static_cast<float>(event.button.y);
    } else if (event.type == SDL_MOUSEWHEEL) {
        seen.kind = OverlayPointer::Kind::Wheel;
        seen.wheel = static_cast<float>(event.wheel.y);
    } else {
        // Keys, text and the other buttons end here; ImGui has already had them.
        return;
    }
    // At density 2 a press at x 300 is handed on as 150. The wheel counts notches and stays
    // undivided.
    seen.x /= density;  // in the overlay's points
    seen.y /= density;
    pointer(seen);
}

bool OverlayBackEnd::TakeMouseActivity()
{
    const bool activity = mouseActivity;
    mouseActivity = false;
    return activity;
}

void OverlayBackEnd::BeginFrame(const std::function<float(float height)>& fontScale)
{
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // ImGui lays the overlay out in points of 96 dpi and draws each as `density` pixels.
    ImGuiIO& io = ImGui::GetIO();
    // The SDL back end sets the size anew in each frame, so the division does not add up. At
    // density 2, 3840 pixels become 1920 points drawn at twice the scale.
    io.DisplaySize = ImVec2(io.DisplaySize.x / density, io.DisplaySize.y / density);
    io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * density, io.DisplayFramebufferScale.y * density);
    if (ImGui::IsMousePosValid(&io.MousePos))
        io.MousePos = ImVec2(io.MousePos.x / density, io.MousePos.y / density);
    io.FontGlobalScale = fontScale(io.DisplaySize.y);  // of the height in points: the cap on a big screen grows with its density
    ImGui::NewFrame();
}

void OverlayBackEnd::EndFrame()
{
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    // Kept for Typing, which is asked between frames.
    typing = ImGui::GetIO().WantTextInput;
}
