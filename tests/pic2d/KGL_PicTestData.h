#pragma once
// Pictures the pic2d tests encode for themselves.
#include "pic2d/KGL_JpegWriter.h"

#include <cstdint>
#include <vector>

// A width × height RGB picture with a smooth gradient and distinct corners.
inline std::vector<uint8_t> GradientPicture(int width, int height)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
            p[2] = 64;
        }
    return rgb;
}

inline std::vector<uint8_t> FlatPicture(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    return rgb;
}

inline std::vector<uint8_t> FlatJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    auto rgb = FlatPicture(width, height, r, g, b);
    return EncodeJpeg(rgb.data(), width, height, 3, 100);
}

inline std::vector<uint8_t> GradientJpeg(int width, int height)
{
    auto rgb = GradientPicture(width, height);
    return EncodeJpeg(rgb.data(), width, height, 3, 100);
}

// A small JPEG whose frame header claims width x height: its stream ends long before
// the picture it announces.
inline std::vector<uint8_t> ClaimingJpeg(int width, int height)
{
    std::vector<uint8_t> jpeg = FlatJpeg(8, 8, 9, 9, 9);
    for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // baseline frame header: height, then width
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            break;
        }
    }
    return jpeg;
}
