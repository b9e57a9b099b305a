/*
 * Turns packed rows of pixels into a JPEG held in memory. EncodeJpeg checks the arguments and
 * Compress drives libjpeg, whose errors come back by longjmp instead of ending the process. The
 * finished stream lies in a buffer from libjpeg until EncodeJpeg copies it into a vector and frees
 * it.
 */
#include "pic2d/KGL_JpegWriter.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {
// manager has to stay the first member: EncodeErrorExit gets a pointer to it and casts that to the
// whole struct to reach target.
struct EncodeErrorJump {
    jpeg_error_mgr manager;
    jmp_buf target;
};

[[noreturn]] void EncodeErrorExit(j_common_ptr info)
{
    (*info->err->output_message)(info);
    longjmp(reinterpret_cast<EncodeErrorJump*>(info->err)->target, 1);
}

J_COLOR_SPACE ColourSpaceFor(int components)
{
    if (components == 1)
        return JCS_GRAYSCALE;
    if (components == 4)
        return JCS_CMYK;
    return JCS_RGB;
}

// Compresses into a buffer the library allocates; false when the library failed.
bool Compress(const uint8_t* pixels, int width, int height, int components, int quality, unsigned char** out,
              unsigned long* outSize)
{
    jpeg_compress_struct info{};
    EncodeErrorJump error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = EncodeErrorExit;
    // Set before the first library call that can fail; a later error lands here with a nonzero
    // value, and the half-built compressor is released.
    if (setjmp(error.target)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    // jpeg_set_defaults derives the file's colour space from this one, so it has to be set first.
    info.in_color_space = ColourSpaceFor(components);
    jpeg_set_defaults(&info);
    if (components == 4)
        info.write_Adobe_marker = TRUE;
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Rows carry no padding: 100 RGB pixels take 300 bytes, so row 2 starts at byte 600.
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + info.next_scanline * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}
} // namespace

std::vector<uint8_t> EncodeJpeg(const uint8_t* pixels, int width, int height, int components, int quality)
{
    if (!pixels || width <= 0 || height <= 0 || (components != 1 && components != 3 && components != 4))
        return {};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool ok = Compress(pixels, width, height, components, quality, &buffer, &size);
    std::vector<uint8_t> bytes;
    if (ok && buffer)
        bytes.assign(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}
