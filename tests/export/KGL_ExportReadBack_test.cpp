#include "common/KGL_GL.h"
#include "export/KGL_ExportReadBack.h"
#include "tests/support/KGL_TestGL.h"

#include <span>
#include <vector>

namespace {
constexpr int kWidth = 37;  // odd sides: rows are not a multiple of any alignment
constexpr int kHeight = 23;

// A frame that differs from its neighbours in every row: corner colours turn with `seed`.
void DrawPattern(int seed)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, 0, kHeight, -1, 1);
    glDisable(GL_TEXTURE_2D);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glColor3ub(uint8_t(40 * seed), 10, 200);
    glVertex2f(0, 0);
    glColor3ub(250, uint8_t(60 * seed), 0);
    glVertex2f(kWidth, 0);
    glColor3ub(5, 128, uint8_t(90 * seed));
    glVertex2f(kWidth, kHeight);
    glColor3ub(uint8_t(255 - 30 * seed), 255, 70);
    glVertex2f(0, float(kHeight) * 0.7f);
    glEnd();
}

// BGRA with the bottom row first, as RGB with the top row first.
std::vector<uint8_t> TopDownRgb(std::span<const uint8_t> bgra)
{
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* in = &bgra[(size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4];
            uint8_t* out = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    return rgb;
}
} // namespace

class ExportReadBackTest : public GLTest {};

// Each frame comes out one queue late, byte for byte what the plain read-back gives, with the
// pixel buffer objects and without them.
TEST_F(ExportReadBackTest, FramesComeOutOneStepLateAsThePlainReadBackSeesThem)
{
    for (bool pixelBuffers : {true, false}) {
        SCOPED_TRACE(pixelBuffers ? "pixel buffer objects" : "plain read into memory");
        UseFrame(kWidth, kHeight);
        const GLExtensions saved = GLExt();
        if (!pixelBuffers) {
            GLExt().genBuffers = nullptr;
        } else {
            ASSERT_TRUE(GLExt().HasPixelBuffers()) << "Mesa offers pixel buffer objects";
        }
        std::vector<std::vector<uint8_t>> drawn;
        std::vector<std::vector<uint8_t>> delivered;
        {
            ExportReadBack readBack;
            for (int frame = 1; frame <= 3; ++frame) {
                DrawPattern(frame);
                drawn.push_back(Frame());
                readBack.Queue(Target());
                DrawPattern(frame + 10);  // the next frame is drawn before this one is taken
                const std::span<const uint8_t> taken = readBack.Take(false);
                if (frame == 1)
                    EXPECT_TRUE(taken.empty());
                else
                    delivered.push_back(TopDownRgb(taken));
                EXPECT_EQ(readBack.UsesPixelBuffers(), pixelBuffers);
            }
            delivered.push_back(TopDownRgb(readBack.Take(true)));
            EXPECT_TRUE(readBack.Take(true).empty());
            EXPECT_FALSE(readBack.Failed());
            readBack.Release();
        }
        GLExt() = saved;
        ASSERT_EQ(delivered.size(), drawn.size());
        for (size_t i = 0; i < drawn.size(); ++i)
            EXPECT_EQ(delivered[i], drawn[i]) << "frame " << i + 1;
        EXPECT_NE(drawn[0], drawn[1]);
    }
}
