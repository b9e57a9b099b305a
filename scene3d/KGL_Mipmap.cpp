/*
 * Uploads an RGB picture to the bound texture with its whole mipmap chain. A picture that passes
 * OwnFilterFits is uploaded as level 0, then halved again and again, each level made from the one
 * before; any other goes to GLU.
 */
#include "scene3d/KGL_Mipmap.h"

#include "common/KGL_GL.h"

namespace {

bool IsPowerOfTwo(int side)
{
    // Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, but 96 & 95 is
    // 64.
    return side > 0 && (side & (side - 1)) == 0;
}

// A picture our box filter builds every level of: square, a power of two on a side, and no
// larger than the GL takes (gluBuild2DMipmaps would shrink a larger one first).
bool OwnFilterFits(int width, int height)
{
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    return width == height && IsPowerOfTwo(width) && width <= largest;
}

void UploadLevel(int level, int side, const uint8_t* pixels)
{
    // Rows are packed without padding, so GL_UNPACK_ALIGNMENT must be 1: the 1 x 1 level has 3
    // bytes.
    glTexImage2D(GL_TEXTURE_2D, level, 3, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
}

} // namespace

std::vector<uint8_t> HalveRgb(std::span<const uint8_t> level, int side)
{
    const size_t half = size_t(side / 2);
    const size_t row = size_t(side) * 3;
    std::vector<uint8_t> out(half * half * 3);
    uint8_t* o = out.data();
    for (size_t y = 0; y < half; ++y) {
        const uint8_t* top = level.data() + 2 * y * row;
        const uint8_t* bottom = top + row;
        for (size_t x = 0; x < half; ++x, top += 6, bottom += 6)
            for (int c = 0; c < 3; ++c)
                *o++ = uint8_t((top[c] + top[c + 3] + bottom[c] + bottom[c + 3] + 2) / 4);
    }
    return out;
}

void UploadMipmappedRgb(const uint8_t* pixels, int width, int height)
{
    if (!OwnFilterFits(width, height)) {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
        gluBuild2DMipmaps(GL_TEXTURE_2D, 3, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
        return;
    }
    UploadLevel(0, width, pixels);
    std::vector<uint8_t> level;
    for (int side = width, n = 1; side > 1; side /= 2, ++n) {
        // The span may view the old level; HalveRgb fills a separate vector before the assignment
        // replaces it.
        level = HalveRgb(std::span<const uint8_t>(n == 1 ? pixels : level.data(), size_t(side) * size_t(side) * 3), side);
        UploadLevel(n, side / 2, level.data());
    }
}
