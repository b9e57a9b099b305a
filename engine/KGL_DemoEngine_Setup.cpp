#include "engine/KGL_DemoEngine.h"

// The production's set-up script: every picture, scene, texture and particle
// system is loaded and configured here. Empty until the scenes it sets up exist.
void DemoEngine::SetupProduction(int screenWidth, int screenHeight)
{
    (void)screenWidth;
    (void)screenHeight;
    cameraChoice = 0;
    currentScene = 0;
    currentOverlay = 0;
    stunOnTop = 0;
}
