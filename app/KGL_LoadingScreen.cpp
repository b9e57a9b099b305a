#include "app/KGL_LoadingScreen.h"

#include "common/KGL_GL.h"

void ShowLoadingScreen(const DisplayOptions& options, const std::function<void()>& present)
{
    const int w = options.screenWidth;
    const int h = options.screenHeight;
    // [pictures] loadingScene: Init(w, h, 16), Load("escena/load.k2d"), the layer set-up.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(static_cast<float>(w), 0, 0);
    glVertex3f(static_cast<float>(w), static_cast<float>(h), 0);
    glVertex3f(0, static_cast<float>(h), 0);
    glEnd();
    // [pictures] loadingScene.Draw();
    present();
}
