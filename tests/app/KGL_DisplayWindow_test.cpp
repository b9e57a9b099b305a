// The SDL2 display on a private X server: the kept frame scaled into the
// window with black bars, the cursor and the screen saver restored on close.
#include "common/KGL_GL.h"
#include "platform/KGL_Display.h"
#include "platform/KGL_Video.h"
#include "tests/support/KGL_TestProcess.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {
struct Rgba {
    int r, g, b;
};

Rgba WindowPixel(int x, int yFromBottom)
{
    uint8_t p[4] = {};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, yFromBottom, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return Rgba{p[0], p[1], p[2]};
}

class DisplayWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(SharedXvfbDisplay().empty()) << "Xvfb could not start";
        ASSERT_TRUE(StartVideo());
    }
    void TearDown() override
    {
        display.Close();
        StopVideo();
    }
    // Fills the kept frame: red left half, green right half.
    void DrawHalves()
    {
        FrameTarget& f = display.Frame();
        f.Bind();
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, f.Width() / 2, f.Height());
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glScissor(f.Width() / 2, 0, f.Width() - f.Width() / 2, f.Height());
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    DisplayWindow display;
};
} // namespace

TEST_F(DisplayWindowTest, FullscreenScalesTheFrameWithBarsAndHidesTheCursorUntilClose)
{
    ASSERT_TRUE(display.Open("KAPLO_GL 3D Engine", 64, 32, 32, true));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    int w = 0, h = 0;
    display.DrawableSize(w, h);
    ASSERT_EQ(w, 1024);  // the whole Xvfb screen, its mode untouched
    ASSERT_EQ(h, 768);
    DrawHalves();
    display.ComposeFrame();
    // 64 x 32 scaled to 1024 x 512, centred: black bars of 128 rows above and below.
    Rgba bar = WindowPixel(512, 20);
    Rgba left = WindowPixel(100, 384);
    Rgba right = WindowPixel(900, 384);
    Rgba top = WindowPixel(512, 760);
    EXPECT_EQ(bar.r + bar.g + bar.b, 0);
    EXPECT_EQ(top.r + top.g + top.b, 0);
    EXPECT_EQ(left.r, 255);
    EXPECT_EQ(left.g, 0);
    EXPECT_EQ(right.g, 255);
    EXPECT_EQ(right.r, 0);
    // Present keeps the kept frame bound and untouched for the next step.
    display.Present();
    std::vector<uint8_t> rgb;
    display.Frame().ReadRGB(rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[(64 * 32 - 1) * 3 + 1], 255);

    display.Close();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

TEST_F(DisplayWindowTest, InAWindowGivesAWindowOfTheRenderSize)
{
    ASSERT_TRUE(display.Open("KAPLO_GL 3D Engine", 160, 120, 16, false));
    int w = 0, h = 0;
    display.DrawableSize(w, h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    DrawHalves();
    display.ComposeFrame();
    EXPECT_EQ(WindowPixel(10, 60).r, 255);
    EXPECT_EQ(WindowPixel(150, 60).g, 255);
}
