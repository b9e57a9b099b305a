/*
 * Loads a two-part picture into layers 0 and 1, places them side by side, blackens the screen and
 * draws them once.
 */
#include "pic2d/KGL_LoadingScreen.h"

#include "common/KGL_GL.h"
#include "common/KGL_ScreenProjection.h"

namespace {
void LayOutHalves(Scene2D& scene, int32_t width, int32_t height)
{
    scene.SetOpacity(1.0f, 0);
    scene.SetSize(width / 2, height / 3, 0);
    scene.SetSize(width / 2, height / 3, 1);
    scene.SetPosition(0, height / 2, 0, 0);
    // Cloning gives layer 1 the place of layer 0 plus the offset but no new corners; the
    // SetPosition after it builds them, on a 640 x 480 screen at x 320, y 240.
    scene.CloneLayer(1, 0, width / 2, 0);
    scene.SetPosition(width / 2, height / 2, 0, 1);
}

void ClearWithQuad(int32_t width, int32_t height)
{
    LoadScreenProjection(width, height);
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    DrawScreenRect(float(width), float(height));
}
} // namespace

void ShowLoadingPicture(Scene2D& scene, int32_t width, int32_t height, const std::function<void()>& present,
                        const char* path)
{
    scene.Init(width, height, 16);
    scene.Load(path);
    LayOutHalves(scene, width, height);
    ClearWithQuad(width, height);
    scene.Draw();
    if (present)
        present();
}
