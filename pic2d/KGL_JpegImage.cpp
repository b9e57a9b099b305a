#include "pic2d/KGL_JpegImage.h"

#include "common/KGL_File.h"
#include "common/KGL_Messages.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
// jerror.h after jpeglib.h: it names the library's error codes.
#include <jerror.h>

// Every decode runs between a setjmp and the library's error_exit: the handler
// prints the library's message and jumps back, and the operation gives up. The
// functions that hold the jump target keep only plain locals, so the jump skips
// no destructor.
namespace {
// The most one decompressor may hold: the whole-picture coefficient buffers of a multi-scan
// picture of the largest accepted size with four components (2 bytes a sample), and room for
// its row buffers. There is no backing store, so a request beyond it is a decoding error
// rather than gigabytes, whatever size check a caller forgot.
constexpr long kDecompressorMemory = 4L * 2 * pictureMaxSide * pictureMaxSide + (32L << 20);

struct JpegErrorJump {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    jmp_buf target;
};

[[noreturn]] void JumpBack(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegErrorJump*>(info->err)->target, 1);
}

[[noreturn]] void JumpOnError(j_common_ptr info)
{
    if (info->err->msg_code == JERR_NO_BACKING_STORE)
        Warn("JPEG picture needs more than %ld MB to decode; it is not decoded", kDecompressorMemory >> 20);
    else
        (*info->err->output_message)(info);
    JumpBack(info);
}

// The library's warnings and traces are dropped (a size query reads only the header; the
// decode that may follow shows them).
void IgnoreMessage(j_common_ptr, int) {}

void StopAfterTooManyScans(j_common_ptr info)
{
    const auto* decompressor = reinterpret_cast<const jpeg_decompress_struct*>(info);
    if (decompressor->input_scan_number <= jpegMaxScans)
        return;
    Warn("JPEG picture has more than %d scans; it is not decoded", jpegMaxScans);
    JumpBack(info);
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
                                               info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
    size_t offset = 0;
    while (info.output_scanline < info.output_height) {
        if (jpeg_read_scanlines(&info, row, 1) == 0)
            break;
        CopyCmykRow(row[0], destination + offset, info.output_width, inverted);
        offset += rowBytes;
    }
}

enum class Warnings { Shown, Hidden };

void PrepareDecompress(jpeg_decompress_struct& info, JpegErrorJump& error, std::span<const uint8_t> bytes)
{
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kDecompressorMemory;
    error.progress.progress_monitor = StopAfterTooManyScans;
    info.progress = &error.progress;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    AskForRgb(info);
}

// Runs read(info) on a decompressor prepared over bytes, then destroys it. A decoding error
// anywhere jumps out, destroys the decompressor and gives false; read must own nothing that
// needs a destructor.
template <class Read> bool WithDecompressor(std::span<const uint8_t> bytes, Warnings warnings, Read read)
{
    jpeg_decompress_struct info{};
    JpegErrorJump error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpOnError;
    if (warnings == Warnings::Hidden)
        error.manager.emit_message = IgnoreMessage;
    if (setjmp(error.target)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    PrepareDecompress(info, error, bytes);
    read(info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The size from the frame header alone: nothing is decoded and no picture buffer is made.
// At full scale it is the size the decoder puts out.
bool DecodeSize(std::span<const uint8_t> bytes, Size& size)
{
    return WithDecompressor(bytes, Warnings::Hidden, [&size](jpeg_decompress_struct& info) {
        size.width = static_cast<int>(info.image_width);
        size.height = static_cast<int>(info.image_height);
    });
}

bool HasSize(JDIMENSION width, JDIMENSION height, Size expected)
{
    return static_cast<int>(width) == expected.width && static_cast<int>(height) == expected.height;
}

// Decodes row by row into destination; refuses (writing nothing) a picture that is not
// expected.width × expected.height, before the decompressor starts.
void DecodePixels(std::span<const uint8_t> bytes, Size expected, uint8_t* destination)
{
    WithDecompressor(bytes, Warnings::Shown, [expected, destination](jpeg_decompress_struct& info) {
        if (!HasSize(info.image_width, info.image_height, expected))
            return;
        jpeg_start_decompress(&info);
        if (!HasSize(info.output_width, info.output_height, expected))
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

bool JpegImage::Holds(const uint8_t* destination, size_t capacity) const
{
    return destination && PixelBytes() > 0 && PixelBytes() <= capacity;
}

void JpegImage::ReadSize(const char* path, FileCache* files)
{
    std::vector<uint8_t> bytes;
    if (const FileRead read = ReadWholeFile(path, bytes, files))
        ReadSizeFromStream(bytes);
    else if (read.Refused())
        Warn("%s", read.Problem(path).c_str());
}

void JpegImage::ReadSizeFromStream(std::span<const uint8_t> bytes)
{
    Size size;
    if (DecodeSize(bytes, size)) {
        width = size.width;
        height = size.height;
    }
}

void JpegImage::ReadPixels(const char* path, uint8_t* destination, size_t capacity, FileCache* files)
{
    std::vector<uint8_t> bytes;
    if (Holds(destination, capacity) && ReadWholeFile(path, bytes, files))
        ReadPixelsFromStream(bytes, destination, capacity);
}

void JpegImage::ReadPixelsFromStream(std::span<const uint8_t> bytes, uint8_t* destination, size_t capacity)
{
    if (Holds(destination, capacity))
        DecodePixels(bytes, Size{width, height}, destination);
}
