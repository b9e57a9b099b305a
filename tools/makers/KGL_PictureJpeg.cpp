/*
 * Converts the picture to packed RGB bytes and encodes them as a three-channel JPEG.
 */
#include "tools/makers/KGL_PictureJpeg.h"

#include "pic2d/KGL_JpegWriter.h"
#include "tools/makers/KGL_Picture.h"

std::vector<uint8_t> PictureJpeg(const Picture& picture, int quality)
{
    const std::vector<uint8_t> rgb = picture.ToRgb8();
    return EncodeJpeg(rgb.data(), picture.Width(), picture.Height(), 3, quality);
}
