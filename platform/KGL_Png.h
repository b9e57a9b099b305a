#pragma once
#include <cstdint>
#include <vector>

// Writes RGB bytes (top row first) as an 8-bit RGB PNG; false when the file cannot be written.
bool WritePngRGB(const char* path, const uint8_t* rgb, int width, int height);
// Reads an 8-bit RGB or RGBA PNG into RGB bytes, top row first; false on any error.
bool ReadPngRGB(const char* path, std::vector<uint8_t>& rgb, int& width, int& height);
