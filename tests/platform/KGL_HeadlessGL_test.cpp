#include "common/KGL_GL.h"
#include "platform/KGL_Png.h"
#include "tests/support/KGL_TestGL.h"

class HeadlessFrame : public GLTest {};

TEST_F(HeadlessFrame, ClearsAndReadsBackTopRowFirst)
{
    UseFrame(32, 16);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 32, 0, 16, -1, 1);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);  // the lower half of the window (GL's y grows upwards)
    glVertex2f(0, 0);
    glVertex2f(32, 0);
    glVertex2f(32, 8);
    glVertex2f(0, 8);
    glEnd();
    Rgb top = Pixel(5, 2);
    Rgb bottom = Pixel(5, 13);
    EXPECT_EQ(top.b, 255);
    EXPECT_EQ(bottom.r, 255);
    std::vector<uint8_t> rgb = Frame();
    ASSERT_EQ(rgb.size(), 32u * 16 * 3);
    EXPECT_EQ(rgb[2], 255);                    // first pixel: blue, the top row
    EXPECT_EQ(rgb[(15 * 32) * 3 + 0], 255);    // last row: red
}

TEST_F(HeadlessFrame, PngRoundTrip)
{
    std::vector<uint8_t> rgb(4 * 3 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 7);
    std::string path = TempPath("round.png");
    ASSERT_TRUE(WritePngRGB(path.c_str(), rgb.data(), 4, 3));
    std::vector<uint8_t> back;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadPngRGB(path.c_str(), back, w, h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(back, rgb);
}

// The frame has no alpha channel, as the screen has none: a destination-alpha blend reads
// 1.0 whatever alpha was cleared or drawn before.
TEST_F(HeadlessFrame, DestinationAlphaReadsOne)
{
    UseFrame(8, 8);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 8, 0, 8, -1, 1);
    GLint alphaBits = -1;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    EXPECT_EQ(alphaBits, 0);
    glClearColor(0.4f, 0.2f, 0.0f, 0.0f);  // alpha 0 asked for: there is nowhere to keep it
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA);  // source × (1 − 0.5) + destination × 1
    glColor4f(0.0f, 0.0f, 0.8f, 0.5f);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(8, 0);
    glVertex2f(8, 8);
    glVertex2f(0, 8);
    glEnd();
    glDisable(GL_BLEND);
    Rgb p = Pixel(4, 4);
    EXPECT_NEAR(p.r, 102, 1);  // 0.4 kept whole
    EXPECT_NEAR(p.g, 51, 1);
    EXPECT_NEAR(p.b, 102, 1);  // 0.8 × 0.5
}
