/*
 * Moves RGB pixels between memory and PNG files through libpng's simplified API, with one
 * png_image control block per call.
 */
#include "platform/KGL_Png.h"

#include <png.h>

#include <cstdio>
#include <cstring>

bool WritePngRGB(const char* path, const uint8_t* rgb, int width, int height)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    bool ok = png_image_write_to_file(&image, path, 0, rgb, width * 3, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

bool ReadPngRGB(const char* path, std::vector<uint8_t>& rgb, int& width, int& height)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    // Set before the buffer is sized, since PNG_IMAGE_SIZE depends on it: a 2 by 2 image needs 12
    // bytes. With no background given, transparent pixels blend onto the zeroed buffer, so onto
    // black.
    image.format = PNG_FORMAT_RGB;
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    png_image_free(&image);
    return ok;
}
