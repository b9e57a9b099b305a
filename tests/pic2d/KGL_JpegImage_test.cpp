/*
 * Pins down how JpegImage measures and decodes JPEG data into packed RGB rows, top row first.
 * Calls come in pairs: a size query on a file or stream fixes width, height and PixelBytes(), the
 * caller allocates a buffer from that, and the pixel call fills it only if the picture still has
 * the measured size. Failure is not returned, so the tests prefill buffers with a known byte and
 * check that it is still there. The last tests hold the decoder to limits on memory and on the
 * number of scans.
 */
#include "pic2d/KGL_JpegImage.h"

#include "common/KGL_File.h"
#include "pic2d/KGL_JpegWriter.h"
#include "tests/pic2d/KGL_PicTestData.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// 111 bytes whose frame header claims 65279 x 63486 pixels in several scans: decoding it
// needs whole-picture buffers of gigabytes.
std::vector<uint8_t> HugeMultiScanJpeg()
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadWholeFile(SourcePath("fuzz/corpus/jpeg/regress-multiscan-65279x63486.jpg").c_str(), bytes));
    return bytes;
}

// The peak resident size of the whole process, which Linux gives in kilobytes. It never falls, so
// the difference of two calls shows only growth beyond the highest level reached before the first
// one.
long PeakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A progressive grey picture of side x side pixels in `scans` DC scans of zero differences
// (every pixel mid-grey). Written by hand: no encoder makes such a file.
std::vector<uint8_t> ManyScanJpeg(int side, int scans)
{
    auto be16 = [](int v) { return std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)}; };
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    jpeg.insert(jpeg.end(), 64, 1);
    jpeg.insert(jpeg.end(), {0xFF, 0xC2, 0x00, 0x0B, 0x08});
    for (int v : {side, side})
        for (uint8_t b : be16(v))
            jpeg.push_back(b);
    jpeg.insert(jpeg.end(), {0x01, 0x01, 0x11, 0x00});
    // One DC code, a single bit, for the difference category 0.
    jpeg.insert(jpeg.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01});
    jpeg.insert(jpeg.end(), 15, 0);
    jpeg.push_back(0x00);
    // Each scan repeats the same header and one byte of entropy-coded data. An 8 x 8 block costs
    // one zero bit, so the byte serves up to 8 blocks: side 16 gives 4 blocks and uses 4 bits. A
    // side beyond that needs more data bytes here.
    for (int i = 0; i < scans; ++i)
        jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// JPEG is lossy, so decoded colours are compared per channel within a tolerance. p points at three
// bytes in the order red, green, blue.
void ExpectNear(const uint8_t* p, int r, int g, int b, int tolerance)
{
    EXPECT_NEAR(p[0], r, tolerance);
    EXPECT_NEAR(p[1], g, tolerance);
    EXPECT_NEAR(p[2], b, tolerance);
}
} // namespace

TEST(JpegImage, ColourPictureGivesTopLeftFirstAndBottomRightLast)
{
    std::string path = TempPath("gradient256.jpg");
    WriteFile(path, GradientJpeg(256, 256));
    JpegImage image;
    image.ReadSize(path.c_str());
    ASSERT_EQ(image.Width(), 256);
    ASSERT_EQ(image.Height(), 256);
    std::vector<uint8_t> pixels(image.PixelBytes());
    ASSERT_EQ(pixels.size(), 196608u);
    image.ReadPixels(path.c_str(), pixels.data(), pixels.size());
    ExpectNear(&pixels[0], 0, 0, 64, 4);                    // top-left: red 0, green 0
    ExpectNear(&pixels[pixels.size() - 3], 255, 255, 64, 4);  // bottom-right: red and green full
    ExpectNear(&pixels[255 * 3], 255, 0, 64, 4);            // end of the top row: red full
}

TEST(JpegImage, StreamInMemoryMatchesTheFile)
{
    auto jpeg = GradientJpeg(64, 32);
    std::string path = TempPath("gradient64.jpg");
    WriteFile(path, jpeg);
    // The stream sits inside a container, with bytes before and after it.
    std::vector<uint8_t> container(7 + jpeg.size() + 9, 0xAB);
    std::copy(jpeg.begin(), jpeg.end(), container.begin() + 7);

    JpegImage fromFile, fromStream;
    fromFile.ReadSize(path.c_str());
    // subspan(7) drops the bytes in front but leaves the 9 behind, so the decoder has to stop at
    // the picture's own end, not at the end of the span.
    fromStream.ReadSizeFromStream(std::span(container).subspan(7));
    EXPECT_EQ(fromStream.Width(), 64);
    EXPECT_EQ(fromStream.Height(), 32);
    std::vector<uint8_t> a(fromFile.PixelBytes()), b(fromStream.PixelBytes());
    fromFile.ReadPixels(path.c_str(), a.data(), a.size());
    fromStream.ReadPixelsFromStream(std::span(container).subspan(7), b.data(), b.size());
    EXPECT_EQ(a, b);
}

TEST(JpegImage, MissingFileAndNonJpegLeaveEverythingAsItWas)
{
    std::string notJpeg = TempPath("not-a-jpeg.jpg");
    WriteFile(notJpeg, std::vector<uint8_t>(500, 'x'));
    std::string good = TempPath("flat16.jpg");
    WriteFile(good, FlatJpeg(16, 8, 200, 10, 10));
    const std::vector<uint8_t> empty;

    struct Case {
        const char* what;
        std::string path;
    } cases[] = {{"missing", TempPath("no-such-file.jpg")}, {"not a JPEG", notJpeg}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JpegImage image;
        // A good picture of 16 x 8 is measured first, so that a failed second query has something
        // to spoil: width, height and the 384 buffer bytes of 0x5A must survive it.
        image.ReadSize(good.c_str());
        std::vector<uint8_t> buffer(image.PixelBytes(), 0x5A);
        image.ReadSize(c.path.c_str());
        EXPECT_EQ(image.Width(), 16);
        EXPECT_EQ(image.Height(), 8);
        image.ReadPixels(c.path.c_str(), buffer.data(), buffer.size());
        EXPECT_EQ(buffer, std::vector<uint8_t>(16 * 8 * 3, 0x5A));

        JpegImage fresh;
        fresh.ReadSize(c.path.c_str());
        EXPECT_EQ(fresh.Width(), 0);
        EXPECT_EQ(fresh.Height(), 0);
    }
    JpegImage stream;
    stream.ReadSizeFromStream(empty);
    EXPECT_EQ(stream.Width(), 0);
}

TEST(JpegImage, PictureOfAnotherSizeThanQueriedIsRefused)
{
    auto small = FlatJpeg(8, 8, 10, 20, 30);
    auto large = FlatJpeg(64, 64, 10, 20, 30);
    JpegImage image;
    image.ReadSizeFromStream(small);
    // PixelBytes() is 8 x 8 x 3 = 192 here, and 16 more bytes catch a write just beyond it. The
    // large picture needs 12288 bytes, so decoding it by its own size would run far over the 208
    // offered.
    std::vector<uint8_t> buffer(image.PixelBytes() + 16, 0x77);
    image.ReadPixelsFromStream(large, buffer.data(), buffer.size());
    EXPECT_EQ(buffer, std::vector<uint8_t>(8 * 8 * 3 + 16, 0x77));
    // Same size but a buffer too small for it: refused as well.
    std::vector<uint8_t> tooSmall(8 * 8 * 3 - 1, 0x77);
    image.ReadPixelsFromStream(small, tooSmall.data(), tooSmall.size());
    EXPECT_EQ(tooSmall, std::vector<uint8_t>(8 * 8 * 3 - 1, 0x77));
}

TEST(JpegImage, GreyAndCmykPicturesDecodeToRgb)
{
    std::vector<uint8_t> grey(16 * 16, 90);
    // Adobe CMYK is stored inverted: 255 means no ink. Full cyan ink only gives (0, 255, 255).
    std::vector<uint8_t> cmyk;
    // Four components per pixel in the order C, M, Y, K. Only C is 0, so red is lost while green
    // and blue stay full.
    for (int i = 0; i < 16 * 16; ++i)
        cmyk.insert(cmyk.end(), {0, 255, 255, 255});
    struct Case {
        const char* what;
        std::vector<uint8_t> jpeg;
        int r, g, b;
    } cases[] = {{"grey", EncodeJpeg(grey.data(), 16, 16, 1, 100), 90, 90, 90},
                 {"cmyk", EncodeJpeg(cmyk.data(), 16, 16, 4, 100), 0, 255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.jpeg.empty());
        JpegImage image;
        image.ReadSizeFromStream(c.jpeg);
        ASSERT_EQ(image.Width(), 16);
        std::vector<uint8_t> rgb(image.PixelBytes());
        image.ReadPixelsFromStream(c.jpeg, rgb.data(), rgb.size());
        ExpectNear(&rgb[0], c.r, c.g, c.b, 3);
        ExpectNear(&rgb[rgb.size() - 3], c.r, c.g, c.b, 3);
    }
}

TEST(JpegImage, TruncatedStreamKeepsTheRowsDecodedSoFar)
{
    auto jpeg = GradientJpeg(64, 64);
    JpegImage image;
    image.ReadSizeFromStream(jpeg);
    std::vector<uint8_t> whole(image.PixelBytes()), cut(image.PixelBytes(), 0);
    image.ReadPixelsFromStream(jpeg, whole.data(), whole.size());
    // The size was measured from the whole stream, and half of it still announces the same size in
    // its header, so the pixel call accepts it. Only the first 8 rows, 64 x 3 x 8 = 1536 bytes,
    // are compared.
    image.ReadPixelsFromStream(std::span(jpeg).first(jpeg.size() / 2), cut.data(), cut.size());
    // The first rows came through whole; nothing beyond the buffer was touched.
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 64 * 3 * 8, cut.begin()));
}

TEST(JpegImage, HugeMultiScanPictureIsMeasuredFromItsHeaderAlone)
{
    const std::string path = SourcePath("fuzz/corpus/jpeg/regress-multiscan-65279x63486.jpg");
    const std::vector<uint8_t> jpeg = HugeMultiScanJpeg();
    // Taken after the corpus file is in memory, so that only the two size queries count against
    // the limit of 64 * 1024 kilobytes, which is 64 MiB.
    const long before = PeakResidentKilobytes();
    JpegImage fromFile, fromStream;
    fromFile.ReadSize(path.c_str());
    fromStream.ReadSizeFromStream(jpeg);
    EXPECT_EQ(fromFile.Width(), 65279);
    EXPECT_EQ(fromFile.Height(), 63486);
    EXPECT_EQ(fromStream.Width(), 65279);
    EXPECT_EQ(fromStream.Height(), 63486);
    EXPECT_LT(PeakResidentKilobytes() - before, 64 * 1024);
}

// A caller that forgot the size check and offers a buffer of the claimed size (12 GB of
// address space, never touched): the decoder's memory fence refuses the picture before
// anything is decoded, and not one page of the buffer is written.
TEST(JpegImage, MemoryFenceStopsAPictureNoSizeCheckRefused)
{
    const std::vector<uint8_t> jpeg = HugeMultiScanJpeg();
    JpegImage image;
    image.ReadSizeFromStream(jpeg);
    const size_t bytes = image.PixelBytes();
    // 65279 x 63486 x 3 = 12432907782 does not fit in 32 bits, so the product starts in size_t,
    // and PixelBytes() must not wrap either.
    ASSERT_EQ(bytes, size_t(65279) * 63486 * 3);
    // MAP_NORESERVE lets the mapping exist without 12 GB of memory or swap being set aside; a page
    // gets memory only once it is touched.
    void* buffer = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(buffer, MAP_FAILED);
    const long before = PeakResidentKilobytes();
    image.ReadPixelsFromStream(jpeg, static_cast<uint8_t*>(buffer), bytes);
    EXPECT_LT(PeakResidentKilobytes() - before, 256 * 1024);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    // mincore fills one byte per page and leaves 0 for a page that is not resident, so a single
    // written page of the buffer would make the count fall short.
    ASSERT_EQ(mincore(buffer, bytes, resident.data()), 0);
    EXPECT_EQ(std::count(resident.begin(), resident.end(), 0), std::ptrdiff_t(resident.size()));
    munmap(buffer, bytes);
}

TEST(JpegImage, PictureInMoreScansThanAnyEncoderWritesIsNotDecoded)
{
    constexpr int side = 16;
    // jpegMaxScans itself is still accepted and one more is refused. An accepted picture decodes
    // to 128, because zero DC differences plus the JPEG level shift give mid-grey; a refused one
    // leaves the 0x5A fill.
    struct Case {
        int scans;
        uint8_t expected;  // every byte of the buffer afterwards
    } cases[] = {{1, 128}, {jpegMaxScans, 128}, {jpegMaxScans + 1, 0x5A}, {10 * jpegMaxScans, 0x5A}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scans);
        const std::vector<uint8_t> jpeg = ManyScanJpeg(side, c.scans);
        JpegImage image;
        image.ReadSizeFromStream(jpeg);
        // The scan limit applies to the pixel call; the size query still measures a picture with
        // too many scans.
        ASSERT_EQ(image.Width(), side);
        std::vector<uint8_t> rgb(image.PixelBytes(), 0x5A);
        image.ReadPixelsFromStream(jpeg, rgb.data(), rgb.size());
        EXPECT_EQ(rgb, std::vector<uint8_t>(size_t(side) * side * 3, c.expected));
    }
}
