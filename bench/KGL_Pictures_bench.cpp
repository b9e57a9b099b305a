// Picture costs: decoding through JpegImage against libjpeg-turbo driven
// directly on the same bytes (the "ratio" counter: JpegImage time over direct
// time), and one step of the picture distortion.
#include "pic2d/KGL_2D_Distort.h"
#include "pic2d/KGL_JpegImage.h"
#include "pic2d/KGL_JpegWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include <jpeglib.h>

namespace {
// A typical picture: smooth shading with fine detail, encoded at quality 90.
std::vector<uint8_t> TypicalPicture(int size)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * 3);
    unsigned seed = 12345;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            seed = seed * 1103515245u + 12345u;
            uint8_t noise = static_cast<uint8_t>((seed >> 16) & 31);
            uint8_t* p = &rgb[(static_cast<size_t>(y) * size + x) * 3];
            p[0] = static_cast<uint8_t>((x * 255 / size + noise) & 255);
            p[1] = static_cast<uint8_t>((y * 255 / size + noise) & 255);
            p[2] = static_cast<uint8_t>(((x ^ y) & 255) / 2 + noise);
        }
    return rgb;
}

std::vector<uint8_t> TypicalJpeg(int size)
{
    auto rgb = TypicalPicture(size);
    return EncodeJpeg(rgb.data(), size, size, 3, 90);
}

// libjpeg-turbo on its own: header, RGB output, every row straight into the buffer.
void DecodeDirect(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& out)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t rowBytes = static_cast<size_t>(info.output_width) * 3;
    out.resize(rowBytes * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[16];
        JDIMENSION count = info.output_height - info.output_scanline;
        if (count > 16)
            count = 16;
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = out.data() + (info.output_scanline + i) * rowBytes;
        jpeg_read_scanlines(&info, rows, count);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

// As every loader reads a picture: the size query, then the pixels.
void DecodeThroughJpegImage(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& out)
{
    JpegImage image;
    image.ReadSizeFromStream(jpeg);
    out.resize(image.PixelBytes());
    image.ReadPixelsFromStream(jpeg, out.data(), out.size());
}

// CPU time of this thread: on a busy machine the ratio is not skewed by waiting.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Decode>
double Seconds(Decode decode, const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& out)
{
    double start = ThreadSeconds();
    decode(jpeg, out);
    return ThreadSeconds() - start;
}

void BM_JpegImageAgainstDirect(benchmark::State& state)
{
    const auto jpeg = TypicalJpeg(static_cast<int>(state.range(0)));
    std::vector<uint8_t> a, b;
    double ours = 0, direct = 0;
    for (auto _ : state) {
        ours += Seconds(DecodeThroughJpegImage, jpeg, a);
        direct += Seconds(DecodeDirect, jpeg, b);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["jpegimage_us"] = benchmark::Counter(ours * 1e6 / static_cast<double>(state.iterations()));
    state.counters["direct_us"] = benchmark::Counter(direct * 1e6 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = direct > 0 ? ours / direct : 0;
    state.counters["limit"] = 1.0;
}
BENCHMARK(BM_JpegImageAgainstDirect)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_JpegImageDecode(benchmark::State& state)
{
    const auto jpeg = TypicalJpeg(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out;
    for (auto _ : state) {
        DecodeThroughJpegImage(jpeg, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_JpegImageDecode)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_DirectLibjpegDecode(benchmark::State& state)
{
    const auto jpeg = TypicalJpeg(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out;
    for (auto _ : state) {
        DecodeDirect(jpeg, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DirectLibjpegDecode)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

// The size query every loader makes before it allocates: the header alone.
void BM_JpegImageSizeQuery(benchmark::State& state)
{
    const auto jpeg = TypicalJpeg(512);
    for (auto _ : state) {
        JpegImage image;
        image.ReadSizeFromStream(jpeg);
        benchmark::DoNotOptimize(image.Width());
    }
}
BENCHMARK(BM_JpegImageSizeQuery)->Unit(benchmark::kMicrosecond);

// One step of the distortion as a running layer takes it: advance, then re-render 256 × 256.
void BM_DistortionStep(benchmark::State& state)
{
    std::vector<uint8_t> picture = TypicalPicture(256);
    DistortEffect effect;
    effect.Init(256, 256, picture.data());
    for (auto _ : state) {
        effect.Advance();
        effect.Render();
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(BM_DistortionStep)->Unit(benchmark::kMicrosecond);
} // namespace
