/*
 * Decodes PNG and JPEG pictures into RgbPicture, three bytes a pixel in rows without padding, and
 * reshapes them for the importers. The leading bytes choose the decoder, whatever the file is
 * called. Resampled, Columns and SolidPicture each return a new picture and leave their source
 * alone, so they can be chained before PictureJpegStream encodes the result. The reshaping
 * functions do not check their arguments: sizes must be positive and ranges must lie inside the
 * source.
 */
#include "import/KGL_ImportPicture.h"

#include "common/KGL_File.h"
#include "pic2d/KGL_JpegImage.h"
#include "pic2d/KGL_JpegWriter.h"
#include "platform/KGL_Png.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

namespace {
constexpr int kJpegQuality = 92;
constexpr uint8_t kPngMagic[] = {0x89, 'P', 'N', 'G'};

bool IsPng(std::span<const uint8_t> bytes)
{
    // The length is tested first because std::equal is bounded only by the four magic bytes and
    // would read past a shorter input.
    return bytes.size() >= 4 && std::equal(std::begin(kPngMagic), std::end(kPngMagic), bytes.begin());
}

bool IsJpeg(std::span<const uint8_t> bytes)
{
    // A JPEG stream opens with the start marker FF D8, and the FF after it begins the next marker.
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool DecodeJpeg(std::span<const uint8_t> bytes, RgbPicture& picture, std::string& problem)
{
    JpegImage image;
    image.ReadSizeFromStream(bytes);
    if (image.Width() <= 0 || image.Height() <= 0) {
        problem = "a JPEG picture that does not decode";
        return false;
    }
    // The size is judged before the pixel buffer is allocated, so a header claiming a huge picture
    // costs no memory here.
    if (image.Width() > pictureMaxSide || image.Height() > pictureMaxSide) {
        problem = "a picture larger than " + std::to_string(pictureMaxSide) + " on a side";
        return false;
    }
    picture.width = image.Width();
    picture.height = image.Height();
    picture.pixels.assign(image.PixelBytes(), 0);
    image.ReadPixelsFromStream(bytes, picture.pixels.data(), picture.pixels.size());
    return true;
}

// The PNG reader reads files: bytes in memory go through a scratch file of this process.
bool DecodePngBytes(std::span<const uint8_t> bytes, RgbPicture& picture, std::string& problem)
{
    std::error_code error;
    // The random number in the name keeps imports running at the same time from sharing a scratch
    // file.
    const std::filesystem::path scratch = std::filesystem::temp_directory_path(error) /
                                          ("kaplo-import-" + std::to_string(std::random_device{}()) + ".png");
    {
        // The inner block closes the stream, which flushes its buffer, before ReadPngRGB opens the
        // same path; without it the reader could find a file cut short.
        std::ofstream out(scratch, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            problem = "an embedded PNG picture that cannot be unpacked";
            return false;
        }
    }
    bool ok = ReadPngRGB(scratch.c_str(), picture.pixels, picture.width, picture.height);
    std::filesystem::remove(scratch, error);
    if (!ok)
        problem = "a PNG picture that does not decode";
    return ok;
}

// Coordinates outside the picture are clamped, so its edge pixels repeat outwards and callers may
// ask for a neighbour past the border. The picture needs at least one pixel.
float Sample(const RgbPicture& p, double x, double y, size_t channel)
{
    int xi = std::clamp(int(std::floor(x)), 0, p.width - 1);
    int yi = std::clamp(int(std::floor(y)), 0, p.height - 1);
    return p.pixels[(size_t(yi) * size_t(p.width) + size_t(xi)) * 3 + channel];
}

// The mean of the source pixels under [x0, x1) x [y0, y1), weighted by how much of each is covered.
float AreaMean(const RgbPicture& p, double x0, double x1, double y0, double y1, size_t channel)
{
    double sum = 0.0, weight = 0.0;
    for (int y = int(std::floor(y0)); y < int(std::ceil(y1)); ++y) {
        // The part of row y inside the area: for y0 = 1.5 and y1 = 3.0, row 1 counts 0.5 and row 2
        // counts 1.0. Columns are weighted the same way below, and dividing by the summed weight
        // gives the mean.
        double wy = std::min(y1, double(y) + 1.0) - std::max(y0, double(y));
        for (int x = int(std::floor(x0)); x < int(std::ceil(x1)); ++x) {
            double wx = std::min(x1, double(x) + 1.0) - std::max(x0, double(x));
            sum += wx * wy * Sample(p, x, y, channel);
            weight += wx * wy;
        }
    }
    return weight > 0.0 ? float(sum / weight) : 0.0f;
}

float Bilinear(const RgbPicture& p, double x, double y, size_t channel)
{
    // Pixel centres lie at half coordinates, so taking off 0.5 makes whole numbers fall on
    // centres. At x = 0.75, fx is 0.25: three quarters of pixel 0 and one quarter of pixel 1.
    double fx = x - 0.5, fy = y - 0.5;
    double x0 = std::floor(fx), y0 = std::floor(fy);
    double tx = fx - x0, ty = fy - y0;
    double top = Sample(p, x0, y0, channel) * (1 - tx) + Sample(p, x0 + 1, y0, channel) * tx;
    double bottom = Sample(p, x0, y0 + 1, channel) * (1 - tx) + Sample(p, x0 + 1, y0 + 1, channel) * tx;
    return float(top * (1 - ty) + bottom * ty);
}

uint8_t Byte(float v)
{
    // Rounds to nearest with halves away from zero, then clamps, since a value out of range would
    // wrap in the cast: 127.5 gives 128 and 256 gives 255 rather than 0.
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}
} // namespace

bool DecodePictureBytes(std::span<const uint8_t> bytes, RgbPicture& picture, std::string& problem)
{
    if (IsJpeg(bytes))
        return DecodeJpeg(bytes, picture, problem);
    if (IsPng(bytes))
        return DecodePngBytes(bytes, picture, problem);
    problem = "neither a PNG nor a JPEG picture";
    return false;
}

bool ReadPictureFile(const std::string& path, RgbPicture& picture, std::string& problem)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path.c_str(), bytes)) {
        problem = path + " cannot be read";
        return false;
    }
    // A PNG already on disk is decoded from its own path, which spares the scratch file
    // DecodePictureBytes would need.
    if (IsPng(bytes)) {
        if (ReadPngRGB(path.c_str(), picture.pixels, picture.width, picture.height))
            return true;
        problem = path + ": a PNG picture that does not decode";
        return false;
    }
    if (!DecodePictureBytes(bytes, picture, problem)) {
        problem = path + ": " + problem;
        return false;
    }
    return true;
}

RgbPicture Resampled(const RgbPicture& source, int width, int height)
{
    RgbPicture out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * size_t(height) * 3);
    const double sx = double(source.width) / width, sy = double(source.height) / height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (size_t c = 0; c < 3; ++c) {
                // Shrinking on either axis averages the covered source area, so no source pixel is
                // skipped: from 800 to 400 wide, output column 1 covers source columns 2 and 3.
                // Otherwise the output pixel's centre is interpolated, and at equal sizes that
                // lands exactly on source centres and copies the picture.
                float v = (sx > 1.0 || sy > 1.0)
                              ? AreaMean(source, x * sx, (x + 1) * sx, y * sy, (y + 1) * sy, c)
                              : Bilinear(source, (x + 0.5) * sx, (y + 0.5) * sy, c);
                out.pixels[(size_t(y) * size_t(width) + size_t(x)) * 3 + c] = Byte(v);
            }
    return out;
}

// Cuts out the full-height strip of columns from x0 up to x0 + width, row by row; the strip must
// lie within the source, as the copy has no bounds check.
RgbPicture Columns(const RgbPicture& source, int x0, int width)
{
    RgbPicture out;
    out.width = width;
    out.height = source.height;
    out.pixels.resize(size_t(width) * size_t(source.height) * 3);
    for (int y = 0; y < source.height; ++y)
        std::copy_n(source.pixels.begin() + std::ptrdiff_t((size_t(y) * size_t(source.width) + size_t(x0)) * 3),
                    size_t(width) * 3, out.pixels.begin() + std::ptrdiff_t(size_t(y) * size_t(width) * 3));
    return out;
}

RgbPicture SolidPicture(int width, int height, const float rgb[3])
{
    RgbPicture out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * size_t(height) * 3);
    // The pixel array runs red, green, blue, so i % 3 picks the channel; components run from 0 to
    // 1, and 0.5 becomes 128.
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = Byte(rgb[i % 3] * 255.0f);
    return out;
}

int NearestPowerOfTwo(int side, int limit)
{
    int power = 1;
    while (power * 2 <= limit && power * 2 <= side)
        power *= 2;
    // The loop stopped at the largest power not above side, and this step goes up when the next
    // one is as near or nearer, if the limit allows. With a limit of 256, 90 gives 64, 96 is a tie
    // and gives 128, and 300 stays at 256. A side below 1 gives 1.
    if (power * 2 <= limit && side - power >= power * 2 - side)
        power *= 2;
    return power;
}

std::vector<uint8_t> PictureJpegStream(const RgbPicture& picture)
{
    return EncodeJpeg(picture.pixels.data(), picture.width, picture.height, 3, kJpegQuality);
}
