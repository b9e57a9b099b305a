#pragma once
// What the display window's events leave for the main loop: the key table,
// the active flag and a close request.
#include <cstdint>
#include <string>

union SDL_Event;

constexpr int kKeyEnter = 13;  // Enter and the keypad's Enter
constexpr int kKeyEscape = 27;
constexpr int kKeyF1 = 112;
constexpr int kModifierCtrl = 1;
constexpr int kModifierShift = 2;

struct InputState {
    uint8_t keyDown[256] = {};    // 1 while the key is held, indexed by the product's key codes
    uint8_t keyPresses[256] = {}; // presses (not auto-repeats) not yet taken, even when released since
    // The same presses by the modifiers held with them (index: kModifierCtrl | kModifierShift).
    uint8_t chordPresses[4][256] = {};
    uint8_t windowActive = 1;     // 1 unless the window is minimised or hidden
    uint8_t closeRequested = 0;   // the program must end now: a termination signal, the window or display gone
    // The window was closed (its close button, the window manager, SDL's quit): a plain run ends,
    // a studio with unsaved edits asks first. Set again by each close; the runner that asks takes it.
    uint8_t closeAsked = 0;
    uint8_t repaint = 0;          // the window was exposed or resized: its picture must be shown again
};

// True when the key went down since the last call for it (a tap pressed and released
// between two looks still counts); takes every press of it.
bool TakeKeyPress(InputState& state, int code);

// The product's code of a key (Escape 27, Enter 13, Space 32, 'A'..'Z' 65..90,
// '0'..'9' 48..57, F1..F12 112..123, arrows 37..40, '[' 219, '-' 189, ...); 0 for keys it has no code for.
int ProductKeyCode(int32_t sdlKeycode);
// The product's code of the key at a place of the keyboard: the letters, digits and punctuation
// by their place (the code of the US keyboard's key there, whatever the layout), the other keys
// by their keycode.
int ProductKeyCodeAt(int32_t sdlScancode, int32_t sdlKeycode);
// The name a person knows a product key code by ("Left", "PageUp", "F5", "["): for a key with a
// place, the name the user's layout gives the key at that place (on a German layout "[" is
// "ü"), once a display is open; the US name before, and for a dead key.
std::string KeyName(int code);
// "Ctrl+Shift+Z" for a key with modifiers (kModifierCtrl | kModifierShift).
std::string ChordName(int code, int modifiers);
// Folds one window event into the state; events it does not know change nothing.
void ApplyInputEvent(InputState& state, const SDL_Event& event);
