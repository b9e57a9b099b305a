#include "platform/KGL_Input.h"

#include <SDL.h>

namespace {
// One SDL key and its product code; several keys may share a code, as the left and right Shift do.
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
    {SDLK_KP_PLUS, 107},  {SDLK_KP_MINUS, 109},  {SDLK_EQUALS, 187},  {SDLK_COMMA, 188},
    {SDLK_MINUS, 189},    {SDLK_PERIOD, 190},  {SDLK_LEFTBRACKET, 219}, {SDLK_RIGHTBRACKET, 221},
};

// The keys whose symbol depends on the layout, by their place: the key a US keyboard has
// there. A binding is to the place, so the key where `[` is on a US keyboard starts a loop on
// every layout (on a German one it is labelled Ü, on a French one ^).
struct PlacedKey {
    SDL_Scancode place;
    SDL_Keycode us;
};

constexpr PlacedKey kPlacedKeys[] = {
    {SDL_SCANCODE_MINUS, SDLK_MINUS},         {SDL_SCANCODE_EQUALS, SDLK_EQUALS},
    {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET}, {SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET},
    {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH}, {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE},    {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE},
    {SDL_SCANCODE_COMMA, SDLK_COMMA},         {SDL_SCANCODE_PERIOD, SDLK_PERIOD},
    {SDL_SCANCODE_SLASH, SDLK_SLASH},         {SDL_SCANCODE_0, SDLK_0},
};

// The US keyboard's key at this place, or SDLK_UNKNOWN where the layout cannot move it
// (the function keys, the arrows, the keypad...).
SDL_Keycode UsKeyAt(SDL_Scancode place)
{
    if (place >= SDL_SCANCODE_A && place <= SDL_SCANCODE_Z)
        return SDLK_a + (place - SDL_SCANCODE_A);
    if (place >= SDL_SCANCODE_1 && place <= SDL_SCANCODE_9)
        return SDLK_1 + (place - SDL_SCANCODE_1);
    for (const PlacedKey& key : kPlacedKeys)
        if (key.place == place)
            return key.us;
    return SDLK_UNKNOWN;
}

// The place of the US keyboard's key, or SDL_SCANCODE_UNKNOWN.
SDL_Scancode PlaceOfUsKey(SDL_Keycode us)
{
    if (us >= SDLK_a && us <= SDLK_z)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (us - SDLK_a));
    if (us >= SDLK_1 && us <= SDLK_9)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (us - SDLK_1));
    for (const PlacedKey& key : kPlacedKeys)
        if (key.us == us)
            return key.place;
    return SDL_SCANCODE_UNKNOWN;
}

// The product code's US key (the inverse of ProductKeyCode for the keys that have a place).
SDL_Keycode UsKeyOfCode(int code)
{
    if (code >= 'A' && code <= 'Z')
        return SDLK_a + (code - 'A');
    if (code >= '0' && code <= '9')
        return SDLK_0 + (code - '0');
    for (const KeyPair& pair : kNamedKeys)
        if (pair.product == code && PlaceOfUsKey(pair.sdl) != SDL_SCANCODE_UNKNOWN)
            return pair.sdl;
    return SDLK_UNKNOWN;
}

// What the user's layout calls the key at the place of this product code; empty when it
// cannot say (no display's keymap yet, a key without a place, a dead key's combining mark).
std::string LayoutName(int code)
{
    const SDL_Scancode place = PlaceOfUsKey(UsKeyOfCode(code));
    if (place == SDL_SCANCODE_UNKNOWN || !SDL_WasInit(SDL_INIT_VIDEO))
        return std::string();
    const SDL_Keycode there = SDL_GetKeyFromScancode(place);
    if (there == SDLK_UNKNOWN || (there >= 0x300 && there <= 0x36F))
        return std::string();
    const char* name = SDL_GetKeyName(there);
    return name ? name : std::string();
}

// A code's display name. Codes shared by several keys have one entry here, so both Enter keys are
// called "Enter".
struct KeyLabel {
    int code;
    const char* name;
};

constexpr KeyLabel kKeyLabels[] = {
    {8, "Backspace"}, {9, "Tab"},       {13, "Enter"},   {27, "Escape"},   {32, "Space"},   {33, "PageUp"},
    {34, "PageDown"}, {35, "End"},      {36, "Home"},    {37, "Left"},     {38, "Up"},      {39, "Right"},
    {40, "Down"},     {45, "Insert"},   {46, "Delete"},  {107, "keypad +"}, {109, "keypad -"}, {187, "="},
    {188, ","},       {189, "-"},       {190, "."},      {219, "["},       {221, "]"},
};
} // namespace

// The table is searched first, then the runs of consecutive keycodes are shifted: SDLK_c gives 65
// + 2 = 67, F5 gives 112 + 4 = 116 and keypad 3 gives 97 + 2 = 99.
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
    // SDL places keypad 0 after keypad 9, so it falls outside the range above.
    if (key == SDLK_KP_0)
        return 96;
    return 0;
}

int ProductKeyCodeAt(int32_t sdlScancode, int32_t sdlKeycode)
{
    const SDL_Keycode us = UsKeyAt(static_cast<SDL_Scancode>(sdlScancode));
    return ProductKeyCode(us != SDLK_UNKNOWN ? us : sdlKeycode);
}

std::string KeyName(int code)
{
    const std::string named = LayoutName(code);
    if (!named.empty())
        return named;
    for (const KeyLabel& label : kKeyLabels)
        if (label.code == code)
            return label.name;
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
        return std::string(1, static_cast<char>(code));
    if (code >= 112 && code <= 123)
        return "F" + std::to_string(code - 111);
    return "key " + std::to_string(code);
}

std::string ChordName(int code, int modifiers)
{
    return std::string((modifiers & kModifierCtrl) ? "Ctrl+" : "") + ((modifiers & kModifierShift) ? "Shift+" : "") +
           KeyName(code);
}

// Three taps since the last call give one true, then false. The range check guards the 256-entry
// table; keyDown and chordPresses are left as they are.
bool TakeKeyPress(InputState& state, int code)
{
    if (code <= 0 || code > 255 || !state.keyPresses[code])
        return false;
    state.keyPresses[code] = 0;
    return true;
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
        state.closeAsked = 1;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        state.repaint = 1;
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
        int code = ProductKeyCodeAt(event.key.keysym.scancode, event.key.keysym.sym);
        if (code <= 0)
            break;
        const bool down = event.type == SDL_KEYDOWN;
        state.keyDown[code] = down ? 1 : 0;
        if (down && !event.key.repeat && state.keyPresses[code] < 255)
            ++state.keyPresses[code];
        const uint16_t held = event.key.keysym.mod;
        const int modifiers = ((held & KMOD_CTRL) ? kModifierCtrl : 0) | ((held & KMOD_SHIFT) ? kModifierShift : 0);
        if (down && !event.key.repeat && state.chordPresses[modifiers][code] < 255)
            ++state.chordPresses[modifiers][code];
        break;
    }
    case SDL_WINDOWEVENT:
        ApplyWindowEvent(state, event.window);
        break;
    case SDL_QUIT:  // follows the close of the last window in the same batch of events
        state.closeAsked = 1;
        break;
    default:
        break;
    }
}
