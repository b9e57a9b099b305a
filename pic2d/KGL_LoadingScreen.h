#pragma once
// The loading picture: the two halves of the loading file side by side in the
// lower half of the screen, over black. Drawn once; presenting the frame is the
// caller's (the engine never talks to the display).
#include "pic2d/KGL_Scene2D.h"

#include <cstdint>
#include <functional>

// Initialises and loads `scene` from path, lays out its layers 0 and 1, clears the screen
// to black with one quad, draws the scene and calls present.
void ShowLoadingPicture(Scene2D& scene, int32_t width, int32_t height, const std::function<void()>& present,
                        const char* path);
