#include "platform/KGL_Video.h"

#include "common/KGL_Messages.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#ifdef KAPLO_SANITIZER_BUILD
#include <dlfcn.h>
#include <link.h>
#endif

namespace {
bool IsInvisibleDriver(const char* driver)
{
    return !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

void ShowMessageBox(const char* text, const char* caption)
{
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr);
}
} // namespace

bool StartVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "kaplo: no display available (%s); use --headless to run without one\n",
                     SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (IsInvisibleDriver(driver)) {
        std::fprintf(stderr, "kaplo: no display available (only SDL's \"%s\" video driver); use --headless\n",
                     driver ? driver : "none");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

void StopVideo()
{
    SetMessageSink(nullptr);
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void UseMessageBoxes()
{
    SetMessageSink(ShowMessageBox);
}

void RequestCompatibilityContext(int depthBits)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
}

#ifdef KAPLO_SANITIZER_BUILD
// The GL driver leaks a few bytes per display connection and is unloaded when the window
// closes; the leak report then cannot name it and the suppression for the system's GL stack
// misses it. Sanitizer builds keep every loaded DRI driver mapped until the process ends.
void KeepGLDriverMapped()
{
    dl_iterate_phdr(
        [](dl_phdr_info* library, size_t, void*) {
            if (library->dlpi_name && std::strstr(library->dlpi_name, "_dri.so"))
                dlopen(library->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#else
void KeepGLDriverMapped() {}
#endif
