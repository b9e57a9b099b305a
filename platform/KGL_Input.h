#pragma once
// What the display window's events leave for the main loop: the key table,
// the active flag and a close request.
#include <cstdint>

union SDL_Event;

constexpr int kKeyEscape = 27;

struct InputState {
    uint8_t keyDown[256] = {};  // 1 while the key is held, indexed by the product's key codes
    uint8_t keyPresses[256] = {};  // presses (not auto-repeats) since whoever reads them last set them to 0
    uint8_t windowActive = 1;   // 1 unless the window is minimised or hidden
    uint8_t closeRequested = 0; // the window was closed or the program was asked to quit
};

// The product's code of a key (Escape 27, Enter 13, Space 32, 'A'..'Z' 65..90,
// '0'..'9' 48..57, F1..F12 112..123, arrows 37..40, ...); 0 for keys it has no code for.
int ProductKeyCode(int32_t sdlKeycode);
// Folds one window event into the state; events it does not know change nothing.
void ApplyInputEvent(InputState& state, const SDL_Event& event);
