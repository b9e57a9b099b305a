#include "platform/KGL_Video.h"

#include "common/KGL_Messages.h"
#include "platform/KGL_Shutdown.h"
#include "platform/KGL_Wayland.h"
#include "platform/KGL_WindowWatch.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>
#ifdef KAPLO_SANITIZER_BUILD
#include <dlfcn.h>
#include <link.h>
#endif

namespace {
bool IsInvisibleDriver(const char* driver)
{
    return !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

bool DisplayIsNamed()
{
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

void NoDisplay(const std::string& why)
{
    std::fprintf(stderr, "kaplo: no display found (%s); use --headless to render without one\n", why.c_str());
}

// SDL draws its box in a forked child process; while a box is up, a child forked then ends
// with the program, so no box outlives it.
volatile sig_atomic_t modalBoxUp = 0;

void EndWithTheProgram()
{
    if (modalBoxUp)
        prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// While a modal box is up, the box's own event loop never looks at the loops' note of a
// termination signal: one ends the program at once, with the status of any run a signal ends.
class EndOnSignalsWhileModal {
public:
    EndOnSignalsWhileModal()
    {
        static const bool registered = pthread_atfork(nullptr, nullptr, EndWithTheProgram) == 0;
        (void)registered;
        modalBoxUp = 1;
        before = UseSignalMode(SignalMode::EndAtOnce);
    }
    ~EndOnSignalsWhileModal()
    {
        modalBoxUp = 0;
        UseSignalMode(before);
    }
    EndOnSignalsWhileModal(const EndOnSignalsWhileModal&) = delete;
    EndOnSignalsWhileModal& operator=(const EndOnSignalsWhileModal&) = delete;

private:
    SignalMode before = SignalMode::Default;
};

// Keys, clicks and motion given while a modal box was up were meant for the box:
// they are dropped, so none of them reaches the window behind it afterwards.
void DropInputGivenDuringTheBox()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MULTIGESTURE);
}

void ShowModalBox(Uint32 kind, const char* caption, const char* text)
{
    if (TerminationRequested())
        return;  // the run is ending: nobody is left to answer a box
    {
        EndOnSignalsWhileModal ending;
        SDL_ShowSimpleMessageBox(kind, caption, text, nullptr);
    }
    DropInputGivenDuringTheBox();
}

void ShowMessageBox(const char* text, const char* caption)
{
    ShowModalBox(SDL_MESSAGEBOX_INFORMATION, caption, text);
}
} // namespace

bool StartVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    const bool driverChosen = IsSet("SDL_VIDEODRIVER");
    if (!driverChosen && !DisplayIsNamed()) {
        NoDisplay("DISPLAY is not set");
        return false;
    }
    // Only X11 is tried when no Wayland display is named, so a display that cannot be
    // opened is reported as such, without the other drivers' own complaints.
    if (!driverChosen && !IsSet("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (WaylandWillBeUsed()) {
        const std::string problem = WaylandStartProblem();
        if (!problem.empty()) {
            std::fprintf(stderr, "kaplo: %s\n", problem.c_str());
            return false;
        }
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const char* display = std::getenv("DISPLAY");
        NoDisplay(display && *display ? "cannot open DISPLAY " + std::string(display) : std::string(SDL_GetError()));
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (IsInvisibleDriver(driver)) {
        NoDisplay(std::string("SDL_VIDEODRIVER=") + (driver ? driver : "none") + " shows nothing");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    EndWhenTheDisplayGoesAway();
    return true;
}

int ScreenCount()
{
    return SDL_GetNumVideoDisplays();
}

float DensityOfDpi(float dpi)
{
    constexpr float kPlainDpi = 96.0f;
    constexpr float kMostDensity = 4.0f;
    if (!(dpi > 0.0f))
        return 1.0f;
    const float quarters = std::round(dpi / kPlainDpi * 4.0f) / 4.0f;
    return std::clamp(quarters, 1.0f, kMostDensity);
}

float ScreenDensity(int screen)
{
    float diagonal = 0.0f;
    if (SDL_GetDisplayDPI(screen, &diagonal, nullptr, nullptr) != 0)
        return 1.0f;
    return DensityOfDpi(diagonal);
}

void ShowErrorBox(const char* caption, const char* text)
{
    if (DisplayIsNamed())
        ShowModalBox(SDL_MESSAGEBOX_ERROR, caption, text);
}

void StopVideo()
{
    SetMessageSink(nullptr);
    // After a window destroyed from outside, closing the X connection can fail on what
    // was made for it, and Xlib's handler would end the program with status 1 at its
    // very end: the connection is left for the process's exit to close.
    ForgetWaylandConnection();
    if (SDL_WasInit(SDL_INIT_VIDEO) && !WatchedWindowLost())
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
