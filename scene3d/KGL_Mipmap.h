#pragma once
// The mipmapped textures of the materials: level 0 as decoded, then every level down to 1 x 1.
// A square picture whose side is a power of two gets its levels from our own box filter, which
// gives the same bytes as gluBuild2DMipmaps at a fraction of its cost; any other picture is
// left to gluBuild2DMipmaps, which also scales it to powers of two.
#include <cstdint>
#include <span>
#include <vector>

// The level below a side x side RGB level (side 2 or more, even): each pixel the mean of the
// 2 x 2 pixels it covers, rounded half up.
std::vector<uint8_t> HalveRgb(std::span<const uint8_t> level, int side);

// Uploads width x height RGB pixels with every mipmap level to the bound GL_TEXTURE_2D.
void UploadMipmappedRgb(const uint8_t* pixels, int width, int height);
