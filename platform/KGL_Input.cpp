#include "platform/KGL_Input.h"

#include <SDL.h>

namespace {
struct KeyPair {
    SDL_Keycode sdl;
    int product;
};

// Keys whose product code does not follow from their character.
constexpr KeyPair kNamedKeys[] = {
    {SDLK_BACKSPACE, 8},  {SDLK_TAB, 9},       {SDLK_RETURN, 13},   {SDLK_KP_ENTER, 13},
    {SDLK_LSHIFT, 16},    {SDLK_RSHIFT, 16},   {SDLK_LCTRL, 17},    {SDLK_RCTRL, 17},
    {SDLK_LALT, 18},      {SDLK_RALT, 18},     {SDLK_PAUSE, 19},    {SDLK_CAPSLOCK, 20},
    {SDLK_ESCAPE, 27},    {SDLK_SPACE, 32},    {SDLK_PAGEUP, 33},   {SDLK_PAGEDOWN, 34},
    {SDLK_END, 35},       {SDLK_HOME, 36},     {SDLK_LEFT, 37},     {SDLK_UP, 38},
    {SDLK_RIGHT, 39},     {SDLK_DOWN, 40},     {SDLK_INSERT, 45},   {SDLK_DELETE, 46},
};
} // namespace

int ProductKeyCode(int32_t key)
{
    for (const KeyPair& pair : kNamedKeys)
        if (pair.sdl == key)
            return pair.product;
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return 112 + (key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return 97 + (key - SDLK_KP_1);
    if (key == SDLK_KP_0)
        return 96;
    return 0;
}

namespace {
void ApplyWindowEvent(InputState& state, const SDL_WindowEvent& window)
{
    switch (window.event) {
    // Only minimising stops the engine; a window that merely lost the focus keeps playing.
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
        state.windowActive = 1;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        state.windowActive = 0;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        state.closeRequested = 1;
        break;
    default:
        break;
    }
}
} // namespace

void ApplyInputEvent(InputState& state, const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int code = ProductKeyCode(event.key.keysym.sym);
        if (code > 0)
            state.keyDown[code] = event.type == SDL_KEYDOWN ? 1 : 0;
        if (code > 0 && event.type == SDL_KEYDOWN && !event.key.repeat && state.keyPresses[code] < 255)
            ++state.keyPresses[code];
        break;
    }
    case SDL_WINDOWEVENT:
        ApplyWindowEvent(state, event.window);
        break;
    case SDL_QUIT:
        state.closeRequested = 1;
        break;
    default:
        break;
    }
}
