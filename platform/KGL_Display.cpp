/*
 * Shows a production's frames in an SDL window, fullscreen or framed. The production draws into an
 * offscreen frame of fixed size; Present scales that frame into the window's back buffer with its
 * aspect kept, swaps, and binds the frame again for the next drawing. Open builds the window,
 * context, GL functions and frame in that order, and a failure after the window exists goes
 * through GiveUpOpening, which undoes it with Close. The window watch is shared by the whole
 * program, so a loss can still be asked about after the window is closed.
 */
#include "platform/KGL_Display.h"

#include "common/KGL_GL.h"
#include "platform/KGL_Video.h"
#include "platform/KGL_Wayland.h"
#include "platform/KGL_WindowWatch.h"

#include <SDL.h>

#include <cstdio>
#include <string>

PresentRect FitKeepingAspect(int frameWidth, int frameHeight, int windowWidth, int windowHeight)
{
    PresentRect rect;
    // A window or frame without area gives the empty rectangle, which also keeps the divisions
    // below from dividing by zero.
    if (frameWidth <= 0 || frameHeight <= 0 || windowWidth <= 0 || windowHeight <= 0)
        return rect;
    // Compare the aspects by cross-multiplication so no rounding picks the wrong side.
    long long wide = static_cast<long long>(windowWidth) * frameHeight;
    long long tall = static_cast<long long>(windowHeight) * frameWidth;
    // A 640x480 frame in a 1920x1080 window gives wide = 1920*480 = 921600 and tall = 1080*640 =
    // 691200. The window is the wider one, so the height is 1080, the width 691200/480 = 1440, and
    // x = 240 leaves equal bars left and right.
    if (wide >= tall) {
        rect.height = windowHeight;
        rect.width = static_cast<int>(tall / frameHeight);
    } else {
        rect.width = windowWidth;
        rect.height = static_cast<int>(wide / frameWidth);
    }
    rect.x = (windowWidth - rect.width) / 2;
    rect.y = (windowHeight - rect.height) / 2;
    return rect;
}

namespace {
void* LoadSdlProc(const char* name)
{
    return SDL_GL_GetProcAddress(name);
}
// A borderless window over the whole desktop, then the window manager's fullscreen
// state on top; without a window manager the window already covers the screen.
SDL_Window* CreateDesktopWindow(const char* title, int screen)
{
    // The 640x480 stands when SDL cannot tell the screen's bounds.
    SDL_Rect desktop{0, 0, 640, 480};
    SDL_GetDisplayBounds(screen, &desktop);
    SDL_Window* window = SDL_CreateWindow(title, desktop.x, desktop.y, desktop.w, desktop.h,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window)
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return window;
}

SDL_Window* CreateFramedWindow(const char* title, int width, int height, int screen)
{
    const int centred = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(screen));
    return SDL_CreateWindow(title, centred, centred, width, height,
                            SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
}
} // namespace

DisplayWindow::~DisplayWindow()
{
    Close();
}

bool DisplayWindow::Open(const char* title, int width, int height, int colorDepth, bool fullScreen, int screen)
{
    (void)colorDepth;  // the frame is always drawn into an RGB8 framebuffer; the depth is the viewer's choice only
    Close();
    closedWhileOpening = false;
    const int sdlScreen = ConnectForScreen(screen);
    if (sdlScreen < 0)
        return false;
    RequestCompatibilityContext(16);
    window = fullScreen ? CreateDesktopWindow(title, sdlScreen) : CreateFramedWindow(title, width, height, sdlScreen);
    if (!window) {
        std::fprintf(stderr, "kaplo: cannot open the display window: %s\n", SDL_GetError());
        return false;
    }
    // The window can be destroyed from outside as soon as it is mapped, even before its context exists.
    WatchForLoss(window);
    context = SDL_GL_CreateContext(window);
    if (!context || SDL_GL_MakeCurrent(window, context) != 0)
        return GiveUpOpening(std::string("cannot create an OpenGL context: ") + SDL_GetError());
    KeepGLDriverMapped();
    // GL functions are looked up with the context current, and before frame.Create, which comes
    // after the check that framebuffer blits exist.
    LoadGLExtensions(LoadSdlProc);
    if (!GLExt().blitFramebuffer || !frame.Create(width, height))
        return GiveUpOpening("the OpenGL driver gives no " + std::to_string(width) + "x" + std::to_string(height) +
                             " framebuffer object");
    // A driver may refuse the swap interval; that is no failure, just remembered for HasVsync.
    vsync = SDL_GL_SetSwapInterval(1) == 0;
    SDL_DisableScreenSaver();
    if (fullScreen) {
        SDL_ShowCursor(SDL_DISABLE);
        cursorHidden = true;
    }
    SDL_RaiseWindow(window);
    return true;
}

// Closes what was made so far; a window lost meanwhile was closed by its viewer, which is not a failure to report.
bool DisplayWindow::GiveUpOpening(const std::string& problem)
{
    // The caller has already built the problem text, so SDL calls made in Close cannot replace the
    // SDL error quoted in it.
    Close();
    closedWhileOpening = WatchedWindowLost();
    if (!closedWhileOpening)
        std::fprintf(stderr, "kaplo: %s\n", problem.c_str());
    return false;
}

void DisplayWindow::Close()
{
    // The flag makes Close show the cursor again just when Open hid it, since the cursor's
    // visibility belongs to the whole program and not to this window.
    if (cursorHidden) {
        SDL_ShowCursor(SDL_ENABLE);
        cursorHidden = false;
    }
    if (context) {
        // The frame's GL objects go while their context still exists.
        frame.Destroy();
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(context);
        context = nullptr;
    }
    if (window) {
        SDL_EnableScreenSaver();
        DestroyWatchedWindow(window);
        window = nullptr;
    }
}

bool DisplayWindowWasLost()
{
    return WatchedWindowLost();
}

bool DisplayWindow::IsLost() const
{
    return window && WatchedWindowLost();
}

bool DisplayWindow::TakeEvent(InputState& input)
{
    if (IsLost()) {
        input.closeRequested = 1;
        return true;
    }
    SDL_Event event;
    if (!SDL_PollEvent(&event))
        return false;
    if (event.type == SDL_QUIT)
        EndIfTheCompositorWentAway();  // a quit of SDL's own making: it says so for X in its handler
    if (eventTap)
        eventTap(event);
    ApplyInputEvent(input, event);
    return true;
}

void DisplayWindow::WaitForEvent(uint32_t milliseconds)
{
    SDL_WaitEventTimeout(nullptr, static_cast<int>(milliseconds));
}

void DisplayWindow::DrawableSize(int& width, int& height) const
{
    width = height = 0;
    if (window)
        SDL_GL_GetDrawableSize(window, &width, &height);
}

void DisplayWindow::Present()
{
    // The loss is checked here and not in the two halves, so a caller that runs them separately
    // has to ask IsLost itself.
    if (!window || IsLost())
        return;
    ComposeFrame();
    SwapAndBindFrame();
}

void DisplayWindow::SwapAndBindFrame()
{
    if (!window)
        return;
    SDL_GL_SwapWindow(window);
    // ComposeFrame leaves the window as the draw target; without this the next drawing would land
    // in the back buffer instead of the frame.
    frame.Bind();
}

void DisplayWindow::ComposeFrame()
{
    if (!window)
        return;
    const GLExtensions& e = GLExt();
    int drawableWidth = 0, drawableHeight = 0;
    DrawableSize(drawableWidth, drawableHeight);
    PresentRect to = FitKeepingAspect(frame.Width(), frame.Height(), drawableWidth, drawableHeight);

    e.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    e.bindFramebuffer(GL_READ_FRAMEBUFFER, frame.Framebuffer());
    glViewport(0, 0, drawableWidth, drawableHeight);
    // The scissor test would clip both the clear and the blit to the production's own rectangle,
    // so it is off meanwhile and put back at the end.
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    GLfloat clearColour[4];
    // The clear colour is the production's state: it is saved, set to black for the bars, and
    // restored.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    // At equal size nearest copies the pixels exactly; linear smooths the frame when it is scaled.
    bool sameSize = to.width == frame.Width() && to.height == frame.Height();
    e.blitFramebuffer(0, 0, frame.Width(), frame.Height(), to.x, to.y, to.x + to.width, to.y + to.height,
                      GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
    e.bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}
