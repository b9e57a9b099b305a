/*
 * Writes K2D files with the project's own writer and checks what the reader makes of them when
 * they are whole, cut short, damaged or absent. A reader is opened first, from bytes or by path,
 * and Next() then yields one picture per record until it returns false; EndedEarly() and Damaged()
 * afterwards tell how the reading stopped. Particle sprites go through ReadK2DSprites, which takes
 * a file whole or refuses it.
 */
#include "pic2d/KGL_JpegImage.h"
#include "pic2d/KGL_K2D.h"
#include "pic2d/KGL_K2DWriter.h"
#include "tests/pic2d/KGL_PicTestData.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// The reader belongs to the caller, so that its EndedEarly() and Damaged() can still be asked
// after the loop has run to the end.
std::vector<K2DPicture> ReadAll(const std::vector<uint8_t>& file, K2DReader& reader)
{
    reader.OpenBytes(file, "test.k2d");
    std::vector<K2DPicture> pictures;
    K2DPicture p;
    while (reader.Next(p))
        pictures.push_back(p);
    return pictures;
}
} // namespace

TEST(K2D, WriterAndReaderAgreeOnEveryRecordWhateverNamesAndSeparators)
{
    // Slots out of order, an empty name and one of 255 characters, and three different separator
    // bytes: the reader must step over a separator whatever its value.
    std::vector<K2DRecord> records = {
        {0, "", FlatJpeg(8, 8, 255, 0, 0), 0x00},
        {7, std::string(255, 'n'), FlatJpeg(16, 8, 0, 255, 0), 0xFF},
        {3, "logo", FlatJpeg(4, 4, 0, 0, 255), 0x5A},
    };
    auto file = WriteK2D(records);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[29], 3);

    K2DReader reader;
    auto pictures = ReadAll(file, reader);
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_FALSE(reader.EndedEarly());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pictures[i].slot, records[i].slot);
        EXPECT_EQ(pictures[i].name, records[i].name);
        EXPECT_EQ(pictures[i].length, static_cast<int32_t>(records[i].jpeg.size()));
        EXPECT_TRUE(std::equal(pictures[i].stream.begin(), pictures[i].stream.end(), records[i].jpeg.begin(),
                               records[i].jpeg.end()));
        EXPECT_EQ(file[pictures[i].position - 1 - 4 - 0], records[i].slot);  // slot byte just before L
    }
    JpegImage image;
    image.ReadSizeFromStream(pictures[1].stream);
    EXPECT_EQ(image.Width(), 16);
    EXPECT_EQ(image.Height(), 8);
}

TEST(K2D, FileEndingEarlyKeepsTheCompleteRecords)
{
    auto file = WriteK2D({{0, "a", FlatJpeg(8, 8, 1, 2, 3)}, {1, "b", FlatJpeg(8, 8, 4, 5, 6)}});
    // Offset just past the first record: a 30-byte file header, two bytes for the name "a", the
    // slot, four bytes of length, the stream and the separator.
    const size_t firstEnd = 30 + 1 + 1 + 1 + 4 + FlatJpeg(8, 8, 1, 2, 3).size() + 1;
    struct Case {
        const char* what;
        size_t keep;
        size_t records;
        bool early;
    } cases[] = {
        {"whole", file.size(), 2, false},
        {"last separator missing", file.size() - 1, 2, false},
        {"second stream cut", file.size() - 10, 1, true},
        {"second header cut", firstEnd + 3, 1, true},
        {"first stream cut", 40, 0, true},
        {"header cut", 20, 0, true},
    };
    // The first stream starts at 37, so keeping 40 bytes leaves 3 of it, and firstEnd + 3 stops
    // right before the second record's length. A missing last separator costs nothing, since the
    // stream before it is complete.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        K2DReader reader;
        auto pictures = ReadAll(std::vector<uint8_t>(file.begin(), file.begin() + c.keep), reader);
        EXPECT_EQ(pictures.size(), c.records);
        EXPECT_EQ(reader.EndedEarly(), c.early);
        EXPECT_FALSE(reader.Damaged());
    }
}

TEST(K2D, NegativeLengthStopsReading)
{
    auto file = WriteK2D({{0, "a", FlatJpeg(8, 8, 1, 2, 3)}, {1, "b", FlatJpeg(8, 8, 4, 5, 6)}});
    // L of the first record is at 30 + 1 + 1 + 1.
    file[33] = 0xFF;
    // Four 0xFF bytes make -1 as a signed 32-bit length. Unlike a plain cut, this counts as damage
    // as well as an early end.
    file[34] = 0xFF;
    file[35] = 0xFF;
    file[36] = 0xFF;
    K2DReader reader;
    EXPECT_TRUE(ReadAll(file, reader).empty());
    EXPECT_TRUE(reader.EndedEarly());
    EXPECT_TRUE(reader.Damaged());
}

TEST(K2D, MissingFileShowsItsMessage)
{
    K2DReader reader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.Open(TempPath("absent.k2d").c_str(), k2dSceneNotFound));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "K2D Loading ERROR: K2D Scene File Not Founde.\n");
    K2DPicture p;
    EXPECT_FALSE(reader.Next(p));
}

TEST(K2D, ParticleSpritesAreRefusedBeyondThreeOrBeyond32)
{
    std::string good = TempPath("sprites.k2d"), many = TempPath("many.k2d"), large = TempPath("large.k2d");
    ASSERT_TRUE(SaveK2D(good.c_str(), {{0, "s0", FlatJpeg(32, 32, 250, 0, 0)}, {0, "s1", FlatJpeg(32, 32, 0, 250, 0)}}));
    // Four records are one too many. In the other file only the width of 64 is over the limit, so
    // one side alone is enough for a refusal.
    ASSERT_TRUE(SaveK2D(many.c_str(), std::vector<K2DRecord>(4, {0, "s", FlatJpeg(32, 32, 9, 9, 9)})));
    ASSERT_TRUE(SaveK2D(large.c_str(), {{0, "big", FlatJpeg(64, 32, 9, 9, 9)}}));

    K2DSprites sprites;
    ASSERT_TRUE(ReadK2DSprites(good.c_str(), sprites));
    EXPECT_EQ(sprites.count, 2);
    EXPECT_NEAR(sprites.pixels[0][0], 250, 3);
    EXPECT_NEAR(sprites.pixels[1][1], 250, 3);

    for (const std::string& bad : {many, large}) {
        K2DSprites untouched;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ReadK2DSprites(bad.c_str(), untouched));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("K2D Loading ERROR: " + bad), std::string::npos) << err;
        EXPECT_EQ(untouched.count, 0);
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadK2DSprites(TempPath("nothing.k2d").c_str(), sprites));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "K2D Loading ERROR: K2D Particle_Sys File Not Founde.\n");
}
