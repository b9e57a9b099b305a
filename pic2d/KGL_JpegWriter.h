#pragma once
// The JPEG encoder beside the reader: the authoring tools and the tests make
// the product's pictures with it.
#include <cstdint>
#include <vector>

// Encodes width × height pixels of `components` bytes each (1 grey, 3 RGB, 4 CMYK
// stored the Adobe way, inverted) as a baseline JPEG/JFIF stream, quality 1..100.
// Empty on failure.
std::vector<uint8_t> EncodeJpeg(const uint8_t* pixels, int width, int height, int components, int quality);
