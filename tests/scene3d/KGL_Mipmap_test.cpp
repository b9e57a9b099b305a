// Mipmap levels: our box filter against gluBuild2DMipmaps, level by level, read back from GL.
#include "scene3d/KGL_Mipmap.h"

#include "common/KGL_GL.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Noise(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    for (uint8_t& p : pixels)
        p = uint8_t(random() & 0xFF);
    return pixels;
}

// Every level of the bound texture, read back as RGB, until a level has no width.
std::vector<std::vector<uint8_t>> Levels()
{
    std::vector<std::vector<uint8_t>> levels;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int level = 0; level < 16; ++level) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        if (w <= 0 || h <= 0)
            break;
        levels.emplace_back(size_t(w) * size_t(h) * 3);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, levels.back().data());
    }
    return levels;
}

class Mipmap : public GLTest {};

// Square powers of two take our filter; the others go to gluBuild2DMipmaps. Either way every
// level holds the very bytes gluBuild2DMipmaps gives, down to 1 x 1.
TEST_F(Mipmap, EveryLevelIsTheOneGluBuild2DMipmapsMakes)
{
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 2}, {4, 4}, {64, 64}, {256, 256}, {64, 32}, {100, 60}};
    GLuint textures[2] = {0, 0};
    glGenTextures(2, textures);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::vector<uint8_t> pixels = Noise(w, h, unsigned(w * 1000 + h));
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        glTexImage2D(GL_TEXTURE_2D, 0, 3, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        gluBuild2DMipmaps(GL_TEXTURE_2D, 3, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        const auto expected = Levels();
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        UploadMipmappedRgb(pixels.data(), w, h);
        const auto got = Levels();
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_GT(got.size(), size_t(w > 1 ? 1 : 0));
        for (size_t level = 0; level < got.size(); ++level)
            EXPECT_EQ(got[level], expected[level]) << "level " << level;
    }
    glDeleteTextures(2, textures);
}

TEST(HalveRgb, EachPixelIsTheRoundedMeanOfItsFour)
{
    struct Case {
        uint8_t a, b, c, d, mean;
    };
    const Case cases[] = {{0, 0, 0, 1, 0}, {0, 0, 1, 1, 1}, {1, 1, 1, 0, 1}, {255, 255, 255, 255, 255},
                          {255, 255, 255, 254, 255}, {255, 254, 254, 254, 254}, {10, 20, 30, 40, 25}};
    for (const Case& k : cases) {
        // Top row a, b; bottom row c, d; the three channels carry the same values.
        const std::vector<uint8_t> level = {k.a, k.a, k.a, k.b, k.b, k.b, k.c, k.c, k.c, k.d, k.d, k.d};
        EXPECT_EQ(HalveRgb(level, 2), (std::vector<uint8_t>{k.mean, k.mean, k.mean}))
            << int(k.a) << " " << int(k.b) << " " << int(k.c) << " " << int(k.d);
    }
}

} // namespace
