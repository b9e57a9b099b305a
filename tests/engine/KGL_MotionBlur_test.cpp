/*
 * Runs the blur pass alone on a frame cleared to white and reads the pixels back. Each Draw lays a
 * black quad over the whole frame, blended by alpha, so what was there keeps 1 - alpha of its
 * brightness. The tests also hold the pass to the GL state it leaves behind, since the frame drawn
 * after it builds on that. Init must come before SetAlpha, because it resets alpha to its default.
 */
#include "engine/KGL_MotionBlur.h"

#include "common/KGL_GL.h"
#include "tests/support/KGL_TestGL.h"

#include <cmath>

namespace {

class MotionBlurTest : public GLTest {
protected:
    // Fills the frame with white at the given depth, then puts the clear values back to black and
    // 1.0, because they are context state and would affect later clears.
    void WhiteFrame(float depth)
    {
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClearDepth(depth);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth(1.0);
    }
    // GL counts rows from the bottom, so the row from the top is turned round: with a height of
    // 64, row 0 is read at 63. The -1 it starts from is no possible depth and shows a read that
    // did nothing.
    float Depth(int x, int yFromTop)
    {
        float d = -1.0f;
        glReadPixels(x, height - 1 - yFromTop, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return d;
    }
    MotionBlur blur;
};

TEST_F(MotionBlurTest, EachPassKeepsEightTenthsOfAnUndrawnWhitePixel)
{
    WhiteFrame(1.0f);
    blur.Init(width, height);
    blur.SetAlpha(0.2f);
    // Powers of 0.8, as each pass works on the result of the one before: 255 becomes about 204,
    // then 163, then 131.
    const double expected[] = {0.8, 0.64, 0.512};
    for (double fraction : expected) {
        blur.Draw();
        // Two opposite corners and an inner point, so a quad that falls a pixel short at an edge
        // is noticed.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{width - 1, height - 1}, std::pair{width / 2, height / 3}}) {
            Rgb p = Pixel(x, y);
            EXPECT_NEAR(p.r, fraction * 255.0, 2.0) << "pass for " << fraction << " at " << x << "," << y;
            EXPECT_EQ(p.r, p.g);
            EXPECT_EQ(p.g, p.b);
        }
    }
}

TEST_F(MotionBlurTest, DepthBufferIsLeftAsItWas)
{
    WhiteFrame(0.75f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);  // let the quad pass wherever it lies, so only its writes could change depth
    blur.Init(width, height);
    blur.SetAlpha(0.2f);
    blur.Draw();
    EXPECT_NEAR(Pixel(10, 10).r, 204, 2);  // the quad was drawn
    EXPECT_NEAR(Depth(10, 10), 0.75f, 1e-4f);
    EXPECT_NEAR(Depth(width - 1, 0), 0.75f, 1e-4f);
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);  // writes are back on for the frame that follows
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
}

TEST_F(MotionBlurTest, AlphaOneBlacksOutAndZeroKeepsTheFrame)
{
    struct Case {
        float alpha;
        int value;
    };
    // The two ends of the range need no tolerance: 1 leaves nothing of the white and 0 leaves all
    // of it.
    for (Case c : {Case{1.0f, 0}, Case{0.0f, 255}}) {
        WhiteFrame(1.0f);
        blur.Init(width, height);
        blur.SetAlpha(c.alpha);
        blur.Draw();
        EXPECT_EQ(Pixel(5, 5).r, c.value) << "alpha " << c.alpha;
    }
}

TEST_F(MotionBlurTest, LeavesBlendingOnFogOffAndLightingBack)
{
    // Switched on first, so that finding it off afterwards is the work of Draw.
    glEnable(GL_FOG);
    blur.Init(width, height);
    blur.Draw();
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    // Undoes what Draw left on, so that it does not carry over into other drawing in the same
    // context.
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_COLOR_MATERIAL);
}

TEST(MotionBlurInit, SetsSizesAndTheDefaultAlpha)
{
    MotionBlur blur;
    EXPECT_FLOAT_EQ(blur.alpha, 0.3f);
    blur.SetAlpha(0.9f);
    // Alpha and offset are moved off their defaults first, so the checks show that Init resets
    // them.
    blur.offsetX = 5;
    blur.Init(800, 600);
    EXPECT_EQ(blur.screenWidth, 800);
    EXPECT_EQ(blur.quadHeight, 600);
    EXPECT_EQ(blur.offsetX, 0);
    EXPECT_FLOAT_EQ(blur.alpha, 0.3f);
}

} // namespace
