// Fuzz target: the JPEG reader from a stream in memory, with a buffer of the asked size
// and with one a byte too small (which must stay untouched), and as the player reads a
// raw picture file.
#include "fuzz/KGL_FuzzTarget.h"

#include "pic2d/KGL_JpegImage.h"
#include "pic2d/KGL_RawPicture.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
constexpr uint8_t kUntouched = 0xA5;

void DecodeInto(JpegImage& image, std::span<const uint8_t> bytes, size_t capacity)
{
    std::vector<uint8_t> pixels(capacity + 1, kUntouched);
    image.ReadPixelsFromStream(bytes, pixels.data(), capacity);
    if (pixels[capacity] != kUntouched)
        std::abort();  // written beyond the capacity it was given
    if (capacity < image.PixelBytes() &&
        std::any_of(pixels.begin(), pixels.end(), [](uint8_t v) { return v != kUntouched; }))
        std::abort();  // a buffer too small must be left alone
}

bool Decodable(const JpegImage& image)
{
    return image.Width() > 0 && image.Height() > 0 && image.Width() <= pictureMaxSide &&
           image.Height() <= pictureMaxSide;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);
    JpegImage fromStream;
    fromStream.ReadSizeFromStream(bytes);
    if (Decodable(fromStream)) {
        DecodeInto(fromStream, bytes, fromStream.PixelBytes());
        DecodeInto(fromStream, bytes, fromStream.PixelBytes() - 1);
    }

    static MemoryFile file;
    file.Fill(bytes);
    JpegImage raw;
    std::vector<uint8_t> pixels;
    ReadRawPicture(raw, file.Path(), pixels);
    if (pixels.size() != raw.PixelBytes() || raw.Width() > pictureMaxSide || raw.Height() > pictureMaxSide)
        std::abort();  // the buffer must be the picture's, and only an accepted picture is kept
    return 0;
}
