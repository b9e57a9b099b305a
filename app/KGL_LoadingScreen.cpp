/*
 * Passes the render size and the present callback to ShowLoadingPicture, using the shared
 * loadingScene.
 */
#include "app/KGL_LoadingScreen.h"

#include "engine/KGL_Production.h"
#include "pic2d/KGL_LoadingScreen.h"

void ShowLoadingScreen(const DisplayOptions& options, const std::function<void()>& present)
{
    ShowLoadingPicture(loadingScene, options.screenWidth, options.screenHeight, present, kLoadingPicturePath);
}
