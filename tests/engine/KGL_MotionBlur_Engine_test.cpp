// The engine's motion-blur draw path: the colour buffer is never cleared, the
// previous frame fades under the blur quad, the depth buffer starts afresh.
#include "engine/KGL_DemoEngine.h"

#include "common/KGL_GL.h"
#include "tests/support/KGL_TestGL.h"

#include <memory>

namespace {

class EngineMotionBlur : public GLTest {};

TEST_F(EngineMotionBlur, TheFrameBeforeFadesStepByStep)
{
    UseFrame(64, 64);
    auto engine = std::make_unique<DemoEngine>();
    engine->SetMotionBlur(1);
    engine->blurPass.Init(64, 64);
    engine->blurPass.SetAlpha(0.2f);
    engine->currentScene = 1;  // sad is not drawn on this path: only the quad and overlay plane 0
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClearDepth(0.25);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    engine->Draw();
    EXPECT_NEAR(Pixel(20, 20).r, 204, 2);
    float depth = 0.0f;
    glReadPixels(20, 20, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_FLOAT_EQ(depth, 1.0f);  // the depth buffer is cleared for the new frame
    engine->Draw();
    EXPECT_NEAR(Pixel(20, 20).r, 163, 2);

    engine->SetMotionBlur(0);  // the plain path clears everything
    engine->Draw();
    EXPECT_EQ(Pixel(20, 20).r, 0);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_TEXTURE_2D);
}

} // namespace
