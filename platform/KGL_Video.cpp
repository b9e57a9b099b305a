#include "platform/KGL_Video.h"

#include "common/KGL_Messages.h"
#include "platform/KGL_Shutdown.h"
#include "platform/KGL_Wayland.h"
#include "platform/KGL_WindowWatch.h"
#include "platform/KGL_XScreens.h"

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

// The screens as SDL listed them when the video started, which kaplo's screen numbers count.
struct ListedScreen {
    ScreenFacts facts;
    float dpi = 0.0f;  // diagonal; 0 when SDL cannot say
};
std::vector<ListedScreen> listedScreens;
// The X screen of each listed screen, when the X display has been read and agrees with SDL's list;
// empty otherwise (no screen is then reached through a connection of its own).
std::vector<XScreenPlace> listedPlaces;
std::string givenDisplay;   // DISPLAY as kaplo was started with it
int connectedXScreen = -1;  // the X screen SDL is connected to alone, or -1 for the display as given
int firstOfTheDefaultXScreen = 0;  // the first listed screen on the X screen DISPLAY names

bool SamePlaces(const std::vector<XScreenPlace>& places)
{
    if (places.size() != listedScreens.size())
        return false;
    for (size_t i = 0; i < places.size(); ++i) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(static_cast<int>(i), &bounds) != 0 || bounds.x != places[i].x ||
            bounds.y != places[i].y || bounds.w != places[i].width || bounds.h != places[i].height)
            return false;
    }
    return true;
}

void ListTheScreens()
{
    listedScreens.clear();
    listedPlaces.clear();
    firstOfTheDefaultXScreen = 0;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        ListedScreen screen;
        const char* name = SDL_GetDisplayName(i);
        screen.facts.name = name ? name : "";
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) == 0) {
            screen.facts.width = bounds.w;
            screen.facts.height = bounds.h;
        }
        if (SDL_GetDisplayDPI(i, &screen.dpi, nullptr, nullptr) != 0)
            screen.dpi = 0.0f;
        listedScreens.push_back(screen);
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return;
    const char* display = std::getenv("DISPLAY");
    givenDisplay = display ? display : "";
    XScreenLayout layout =
        ListXScreenPlaces(nullptr, SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_XRANDR, SDL_TRUE) == SDL_TRUE);
    if (!SamePlaces(layout.screens))
        return;
    listedPlaces = std::move(layout.screens);
    for (size_t i = 0; i < listedPlaces.size(); ++i)
        if (listedPlaces[i].xScreen == layout.defaultXScreen) {
            firstOfTheDefaultXScreen = static_cast<int>(i);
            break;
        }
}

// SDL's video again, on X screen `xScreen` of the given display alone, or on the display as given (-1).
bool ConnectTo(int xScreen)
{
    const std::string display = xScreen < 0 ? givenDisplay : DisplayOnXScreen(givenDisplay, xScreen);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("DISPLAY", display.c_str(), 1);
    if (xScreen < 0)
        SDL_ResetHint(SDL_HINT_VIDEO_X11_XRANDR);
    else  // without XRandR SDL sees only the default X screen, as one screen
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_X11_XRANDR, "0", SDL_HINT_OVERRIDE);
    connectedXScreen = xScreen;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || IsInvisibleDriver(SDL_GetCurrentVideoDriver())) {
        std::fprintf(stderr, "kaplo: cannot open DISPLAY %s: %s\n", display.c_str(), SDL_GetError());
        return false;
    }
    EndWhenTheDisplayGoesAway();
    return true;
}

// Back to the display as kaplo was given it, for whatever starts the video next.
void ForgetTheScreens()
{
    if (connectedXScreen >= 0) {
        setenv("DISPLAY", givenDisplay.c_str(), 1);
        SDL_ResetHint(SDL_HINT_VIDEO_X11_XRANDR);
        connectedXScreen = -1;
    }
    listedScreens.clear();
    listedPlaces.clear();
    firstOfTheDefaultXScreen = 0;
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
    ListTheScreens();
    return true;
}

std::vector<ScreenFacts> ListScreens()
{
    std::vector<ScreenFacts> screens;
    for (const ListedScreen& screen : listedScreens)
        screens.push_back(screen.facts);
    return screens;
}

int ScreenCount()
{
    return static_cast<int>(listedScreens.size());
}

int DisplaysOwnScreen()
{
    return firstOfTheDefaultXScreen;
}

int ConnectForScreen(int screen)
{
    int wanted = listedPlaces.empty() ? -1 : XScreenToConnect(listedPlaces, screen);
    if (wanted >= 0 && DisplayOnXScreen(givenDisplay, wanted).empty())
        wanted = -1;
    if (wanted != connectedXScreen && !ConnectTo(wanted))
        return -1;
    return connectedXScreen < 0 ? screen : 0;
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
    if (screen < 0 || screen >= ScreenCount())
        return 1.0f;
    return DensityOfDpi(listedScreens[static_cast<size_t>(screen)].dpi);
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
    ForgetTheScreens();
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
