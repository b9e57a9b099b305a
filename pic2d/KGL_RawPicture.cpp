/*
 * Sizes a zeroed buffer from the picture's header, then decodes into it; a picture too large ends
 * as an empty buffer, since resetting the image makes its byte count 0.
 */
#include "pic2d/KGL_RawPicture.h"

#include "common/KGL_Messages.h"

void ReadRawPicture(JpegImage& image, const char* path, std::vector<uint8_t>& pixels, FileCache* files)
{
    image.ReadSize(path, files);
    if (image.Width() > pictureMaxSide || image.Height() > pictureMaxSide) {
        Warn("%s: picture of %d x %d pixels is too large; it is not loaded", path, image.Width(), image.Height());
        image = JpegImage();  // nor is its size kept for the next raw picture
    }
    pixels.assign(image.PixelBytes(), 0);
    image.ReadPixels(path, pixels.data(), pixels.size(), files);
}
