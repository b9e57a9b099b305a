#pragma once
// Pictures made in other tools as the engine takes them: PNG or JPEG read into RGB (from a
// file or from bytes a scene file embeds), resampled to the sizes the loaders need, and
// encoded as the JPEG streams the K3D and K2D files carry.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width x height x 3, top row first
    bool Empty() const { return width <= 0 || height <= 0; }
};

// A PNG or JPEG file (told apart by its first bytes); false with the reason when it is
// neither or does not decode.
bool ReadPictureFile(const std::string& path, RgbPicture& picture, std::string& problem);
// The same from bytes in memory.
bool DecodePictureBytes(std::span<const uint8_t> bytes, RgbPicture& picture, std::string& problem);

// The picture resampled to width x height (each output pixel the mean of the source area it
// covers, or bilinear where it enlarges).
RgbPicture Resampled(const RgbPicture& source, int width, int height);
// The columns x0 .. x0 + width of the picture.
RgbPicture Columns(const RgbPicture& source, int x0, int width);
// A width x height picture of one colour (components 0..1).
RgbPicture SolidPicture(int width, int height, const float rgb[3]);
// The power of two nearest to side (a tie goes up), kept within 1 .. limit.
int NearestPowerOfTwo(int side, int limit);

// The picture as a baseline JPEG stream at the quality the production's own pictures use.
std::vector<uint8_t> PictureJpegStream(const RgbPicture& picture);
