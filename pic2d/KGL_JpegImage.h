#pragma once
// The one JPEG reader of the product: a picture's size, then its pixels as
// tightly packed 24-bit RGB (3 bytes a pixel, red first, top row first, no row
// padding), from a file named by path or from a JPEG stream lying in memory
// (the pictures embedded in K2D and K3D files). Grey and CMYK pictures decode
// to RGB too. A failed read shows no message: the library's own text goes to
// stderr and the caller carries on.
#include "common/KGL_File.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The largest side a picture loader accepts; bigger pictures are refused before any
// buffer is allocated for them (no OpenGL 1.1 texture could hold them anyway).
inline constexpr int pictureMaxSide = 8192;
// The picture area one scene file may decode in all: one picture of the largest size, or
// 64 of 1024 x 1024. A few kilobytes of headers cannot make a loader hold gigabytes.
inline constexpr size_t pictureMaxSceneArea = size_t(64) << 20;

// The most scans a picture may come in: far beyond what encoders write (a progressive picture
// takes about ten), few enough that a stream of empty scans cannot keep a decoder busy for minutes.
inline constexpr int jpegMaxScans = 64;

class JpegImage {
public:
    virtual ~JpegImage() = default;

    // Sets Width and Height from the frame header of the JPEG file at path, decoding
    // nothing; leaves them as they were when the file cannot be opened or is not a JPEG.
    void ReadSize(const char* path, FileCache* files = nullptr);
    // Sets Width and Height from the frame header of the JPEG stream at the start of bytes.
    void ReadSizeFromStream(std::span<const uint8_t> bytes);

    // Decodes the picture into destination (capacity bytes). The picture must have the
    // size of the last size query and fit in capacity, or nothing is read or written. A
    // stream broken halfway leaves the rows decoded so far; a picture that would take the
    // decoder beyond its memory fence or has more scans than any real picture is not
    // decoded. Width and Height are not changed.
    void ReadPixels(const char* path, uint8_t* destination, size_t capacity, FileCache* files = nullptr);
    void ReadPixelsFromStream(std::span<const uint8_t> bytes, uint8_t* destination, size_t capacity);

    int Width() const { return width; }
    int Height() const { return height; }
    // width × height × 3: the buffer a pixel read of the last queried picture needs.
    size_t PixelBytes() const;

private:
    // True when destination holds a picture of the last queried size.
    bool Holds(const uint8_t* destination, size_t capacity) const;

    int width = 0;
    int height = 0;
};

