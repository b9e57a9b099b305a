#pragma once
#include "app/KGL_DisplayOptions.h"

#include <functional>

// Draws the loading picture once at the render size and presents it; nothing
// redraws it while the production loads.
void ShowLoadingScreen(const DisplayOptions& options, const std::function<void()>& present);
