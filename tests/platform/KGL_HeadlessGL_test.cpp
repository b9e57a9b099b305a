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
