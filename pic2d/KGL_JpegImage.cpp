#include "pic2d/KGL_JpegImage.h"

#include "common/KGL_File.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

// Every decode runs between a setjmp and the library's error_exit: the handler
// prints the library's message and jumps back, and the operation gives up. The
// functions that hold the jump target keep only plain locals, so the jump skips
// no destructor.
namespace {
struct JpegErrorJump {
    jpeg_error_mgr manager;
    jmp_buf target;
};

[[noreturn]] void JumpOnError(j_common_ptr info)
{
    (*info->err->output_message)(info);
    longjmp(reinterpret_cast<JpegErrorJump*>(info->err)->target, 1);
}

struct Size {
    int width = 0;
    int height = 0;
};

bool IsCmyk(const jpeg_decompress_struct& info)
{
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// RGB output for every picture; CMYK pictures come out as CMYK and are turned to RGB while copying.
void AskForRgb(jpeg_decompress_struct& info)
{
    info.out_color_space = IsCmyk(info) ? JCS_CMYK : JCS_RGB;
}

// Adobe writes CMYK inverted (0 = full ink); a plain CMYK file stores ink directly.
void CopyCmykRow(const JSAMPLE* in, uint8_t* out, JDIMENSION width, bool inverted)
{
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        int k = inverted ? in[3] : 255 - in[3];
        for (int c = 0; c < 3; ++c) {
            int ink = inverted ? in[c] : 255 - in[c];
            out[c] = static_cast<uint8_t>((ink * k + 127) / 255);
        }
    }
}

// RGB rows land in the caller's buffer directly, several at a time.
void ReadRgbRows(jpeg_decompress_struct& info, uint8_t* destination)
{
    constexpr int batch = 16;
    const size_t rowBytes = static_cast<size_t>(info.output_width) * 3;
    JSAMPROW rows[batch];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION first = info.output_scanline;
        JDIMENSION count = info.output_height - first;
        if (count > batch)
            count = batch;
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = destination + (first + i) * rowBytes;
        if (jpeg_read_scanlines(&info, rows, count) == 0)
            break;
    }
}

// CMYK rows pass through one row of the decompressor's own memory and are turned to RGB.
void ReadCmykRows(jpeg_decompress_struct& info, uint8_t* destination)
{
    const size_t rowBytes = static_cast<size_t>(info.output_width) * 3;
    const bool inverted = info.saw_Adobe_marker;
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    size_t offset = 0;
    while (info.output_scanline < info.output_height) {
        if (jpeg_read_scanlines(&info, row, 1) == 0)
            break;
        CopyCmykRow(row[0], destination + offset, info.output_width, inverted);
        offset += rowBytes;
    }
}

void PrepareDecompress(jpeg_decompress_struct& info, std::span<const uint8_t> bytes)
{
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    AskForRgb(info);
}

// Runs read(info) on a decompressor prepared over bytes, then destroys it. A decoding error
// anywhere jumps out, destroys the decompressor and gives false; read must own nothing that
// needs a destructor.
template <class Read> bool WithDecompressor(std::span<const uint8_t> bytes, Read read)
{
    jpeg_decompress_struct info{};
    JpegErrorJump error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpOnError;
    if (setjmp(error.target)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    PrepareDecompress(info, bytes);
    read(info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The size from the header alone, or after starting the decompressor (the output size).
bool DecodeSize(std::span<const uint8_t> bytes, bool fromOutput, Size& size)
{
    return WithDecompressor(bytes, [fromOutput, &size](jpeg_decompress_struct& info) {
        if (fromOutput) {
            jpeg_start_decompress(&info);
            size.width = static_cast<int>(info.output_width);
            size.height = static_cast<int>(info.output_height);
        } else {
            size.width = static_cast<int>(info.image_width);
            size.height = static_cast<int>(info.image_height);
        }
    });
}

// Decodes row by row into destination; refuses (writing nothing) a picture that is not
// expected.width × expected.height or does not fit in capacity.
void DecodePixels(std::span<const uint8_t> bytes, Size expected, uint8_t* destination, size_t capacity)
{
    WithDecompressor(bytes, [expected, destination, capacity](jpeg_decompress_struct& info) {
        jpeg_start_decompress(&info);
        const size_t rowBytes = static_cast<size_t>(info.output_width) * 3;
        if (static_cast<int>(info.output_width) != expected.width ||
            static_cast<int>(info.output_height) != expected.height || rowBytes * info.output_height > capacity)
            return;
        if (info.out_color_space == JCS_CMYK)
            ReadCmykRows(info, destination);
        else
            ReadRgbRows(info, destination);
        jpeg_finish_decompress(&info);
    });
}
} // namespace

size_t JpegImage::PixelBytes() const
{
    if (width <= 0 || height <= 0)
        return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
}

void JpegImage::ReadSize(const char* path)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return;
    Size size;
    if (DecodeSize(bytes, true, size)) {
        width = size.width;
        height = size.height;
    }
}

void JpegImage::ReadSizeFromStream(std::span<const uint8_t> bytes)
{
    Size size;
    if (DecodeSize(bytes, false, size)) {
        width = size.width;
        height = size.height;
    }
}

void JpegImage::ReadPixels(const char* path, uint8_t* destination, size_t capacity)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return;
    ReadPixelsFromStream(bytes, destination, capacity);
}

void JpegImage::ReadPixelsFromStream(std::span<const uint8_t> bytes, uint8_t* destination, size_t capacity)
{
    if (!destination)
        return;
    DecodePixels(bytes, Size{width, height}, destination, capacity);
}
