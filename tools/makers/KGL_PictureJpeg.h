#pragma once
// A procedural picture as a JPEG stream, through the encoder that lives beside
// the product's JPEG reader.
#include <cstdint>
#include <vector>

class Picture;

std::vector<uint8_t> PictureJpeg(const Picture& picture, int quality = 92);
