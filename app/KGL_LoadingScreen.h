#pragma once
#include "pic2d/KGL_Scene2D.h"
#include "run/KGL_DisplayOptions.h"

#include <functional>

// The picture scene of the loading screen, one of the main module's two static objects.
extern Scene2D loadingScene;

// Draws the loading picture once at the render size and presents it; nothing
// redraws it while the production loads.
void ShowLoadingScreen(const DisplayOptions& options, const std::function<void()>& present);
