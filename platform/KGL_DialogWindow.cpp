/*
 * Runs one ImGui dialog in an SDL window with ImGui's OpenGL 2 back end. Open makes the window,
 * then the GL context, then the ImGui context and its back ends; Close takes down whatever exists
 * in the reverse order, so a half-finished Open can call it too. While the dialog runs, TakeEvent
 * feeds both ImGui and the caller's InputState, and the caller draws between BeginFrame and
 * EndFrame.
 */
#include "platform/KGL_DialogWindow.h"

#include "common/KGL_GL.h"
#include "platform/KGL_Video.h"
#include "platform/KGL_Wayland.h"
#include "platform/KGL_WindowWatch.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

DialogWindow::~DialogWindow()
{
    Close();
}

bool DialogWindow::Open(const char* title, int width, int height, int screen)
{
    Close();
    const int sdlScreen = ConnectForScreen(screen);
    if (sdlScreen < 0)
        return false;
    RequestCompatibilityContext(0);
    const int centred = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(sdlScreen));
    window = SDL_CreateWindow(title, centred, centred, width, height,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
    if (!window)
        return false;
    // The watch starts before the context is made, so a loss during the rest of Open can be
    // noticed too.
    WatchForLoss(window);
    lossTaken = false;
    context = SDL_GL_CreateContext(window);
    if (!context) {
        Close();
        return false;
    }
    SDL_GL_MakeCurrent(window, context);
    KeepGLDriverMapped();
    SDL_GL_SetSwapInterval(1);
    SDL_RaiseWindow(window);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    imguiOpen = true;
    // When the OpenGL half fails the SDL half is already running; Close tells them apart by their
    // user data.
    if (!ImGui_ImplSDL2_InitForOpenGL(window, context) || !ImGui_ImplOpenGL2_Init()) {
        Close();
        return false;
    }
    return true;
}

void DialogWindow::Close()
{
    // ImGui goes first: its OpenGL back end deletes textures, which needs the GL context still
    // there.
    if (imguiOpen) {
        // Only the back ends that started are shut down (ImGui's own shutdowns insist on it).
        if (ImGui::GetIO().BackendRendererUserData)
            ImGui_ImplOpenGL2_Shutdown();
        if (ImGui::GetIO().BackendPlatformUserData)
            ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        imguiOpen = false;
    }
    if (context) {
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(context);
        context = nullptr;
    }
    if (window) {
        DestroyWatchedWindow(window);
        window = nullptr;
    }
}

bool DialogWindow::TakeEvent(InputState& input)
{
    // Checked before polling, so a lost window's leftover events are not taken.
    if (window && WatchedWindowLost()) {
        // Destroyed from outside: as if its viewer closed it, said once; no event comes after.
        if (lossTaken)
            return false;
        lossTaken = true;
        input.closeRequested = 1;
        return true;
    }
    SDL_Event event;
    if (!SDL_PollEvent(&event))
        return false;
    if (event.type == SDL_QUIT)
        EndIfTheCompositorWentAway();  // a quit of SDL's own making: it says so for X in its handler
    if (imguiOpen)
        ImGui_ImplSDL2_ProcessEvent(&event);
    ApplyInputEvent(input, event);
    return true;
}

void DialogWindow::WaitForEvent(uint32_t milliseconds)
{
    SDL_WaitEventTimeout(nullptr, static_cast<int>(milliseconds));
}

void DialogWindow::SetTitle(const char* title)
{
    if (window)
        SDL_SetWindowTitle(window, title);
}

void DialogWindow::BeginFrame()
{
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

void DialogWindow::EndFrame(float red, float green, float blue)
{
    ImGui::Render();
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    // Drawable pixels can differ from the window's size, so they are asked for again at each
    // frame.
    glViewport(0, 0, width, height);
    glClearColor(red, green, blue, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
}
