#pragma once
// The raw pictures of the production: JPEG files whatever their names, each read
// into one tightly packed RGB buffer (see JpegImage) for a 3D scene's textures.
#include "common/KGL_File.h"
#include "pic2d/KGL_JpegImage.h"

#include <cstdint>
#include <vector>

// Reads the picture at path into pixels (width × height × 3 bytes, zero where nothing was
// decoded) and gives its size in image. The size comes from the file's header before any
// buffer is made: a picture larger than pictureMaxSide on a side is refused with one line
// naming path, and image is left empty. A missing file keeps image's last size (a black
// picture of that size).
void ReadRawPicture(JpegImage& image, const char* path, std::vector<uint8_t>& pixels, FileCache* files = nullptr);
