// Pictures made at test time go through the import into the production's K2D files and are
// read back with the product's own readers: a picture scene cut into its pieces, an overlay
// layer written beside the file's other layers, and the particle sprites.
#include "import/KGL_Import.h"
#include "pic2d/KGL_JpegImage.h"
#include "pic2d/KGL_JpegWriter.h"
#include "pic2d/KGL_K2D.h"
#include "pic2d/KGL_K2DWriter.h"
#include "tests/import/KGL_ImportFixture.h"
#include "tests/support/KGL_TestProcess.h"

using namespace importtest;

namespace {
// Checks that imported pictures come back from a production's K2D files with the expected slots,
// names, sizes and colours. The tests paint flat-coloured PNGs in a Scratch folder, import them by
// calling ImportPicture or by running kaplo-import, and then look at what was written. ReadK2D
// decodes a file into ReadBack records, whose single pixels go through At to ExpectColour; sprites
// are read with ReadK2DSprites instead. The Scratch must outlive these reads, since its destructor
// deletes the folder.
struct ReadBack {
    std::string name;
    uint8_t slot = 0;
    std::vector<uint8_t> stream;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Pixels are packed three bytes each without row padding, so in a picture 128 wide At(64, 64)
    // starts at byte (64 * 128 + 64) * 3 = 24768. The caller keeps x below width and y below
    // height.
    Rgb At(int x, int y) const
    {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
};

// Problems are reported with EXPECT, because gtest's ASSERT macros can only be used in functions
// returning void. Callers therefore assert the number of records before they index them.
std::vector<ReadBack> ReadK2D(const std::string& path)
{
    std::vector<ReadBack> records;
    K2DReader reader;
    EXPECT_TRUE(reader.Open(path.c_str(), k2dSceneNotFound)) << path;
    K2DPicture picture;
    while (reader.Next(picture)) {
        ReadBack r;
        r.name = picture.name;
        r.slot = picture.slot;
        // The compressed bytes are copied so that they outlive the reader and can be compared with
        // the stream that was saved.
        r.stream.assign(picture.stream.begin(), picture.stream.end());
        JpegImage image;
        // The size has to be read first: PixelBytes sets the length of the buffer the pixels are
        // then decoded into.
        image.ReadSizeFromStream(picture.stream);
        r.width = image.Width();
        r.height = image.Height();
        r.rgb.resize(image.PixelBytes());
        image.ReadPixelsFromStream(picture.stream, r.rgb.data(), r.rgb.size());
        records.push_back(std::move(r));
    }
    // Asked after the loop, so that a file that breaks off is not taken for one that just holds
    // fewer records.
    EXPECT_FALSE(reader.EndedEarly()) << path;
    return records;
}

// JPEG is lossy, so each channel may be off by up to 8: a red of 220 passes from 212 to 228.
void ExpectColour(const Rgb& got, const Rgb& want, const std::string& what)
{
    EXPECT_NEAR(got.r, want.r, 8) << what;
    EXPECT_NEAR(got.g, want.g, 8) << what;
    EXPECT_NEAR(got.b, want.b, 8) << what;
}

// Any two of these differ in some channel by far more than ExpectColour allows, so pieces in the
// wrong order fail.
const std::vector<Rgb> kBands = {{220, 30, 30}, {30, 200, 40}, {40, 50, 210}, {230, 220, 40}, {200, 60, 200}};
} // namespace

TEST(PictureImport, APictureSceneIsCutIntoItsPiecesAsPowerOfTwoSquares)
{
    Scratch scratch;
    // Five bands over 320 pixels give columns of 64: x = 63 still falls in band 0 and x = 64
    // starts band 1.
    WriteBandsPng(scratch.Path("logo.png"), 320, 100, kBands);
    ImportReport report;
    std::string problem;
    ASSERT_TRUE(ImportPicture(scratch.Production(), scratch.Path("logo.png"), "logo_h", report, problem)) << problem;
    EXPECT_EQ(report.written, "escena/logo_h.k2d");
    const std::vector<ReadBack> records = ReadK2D(scratch.Escena("logo_h.k2d"));
    ASSERT_EQ(records.size(), kBands.size()) << "logo_h lays five pieces side by side";
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].slot, i);
        EXPECT_EQ(records[i].width, 128) << "a 64 x 100 column goes to the nearest power-of-two square";
        EXPECT_EQ(records[i].height, 128);
        // The middle of a piece lies far from its edges, where scaling could mix in the
        // neighbouring band.
        ExpectColour(records[i].At(64, 64), kBands[i], "piece " + std::to_string(i));
    }
}

TEST(PictureImport, AnOverlayLayerKeepsTheFilesOtherLayers)
{
    Scratch scratch;
    std::vector<K2DRecord> existing;
    for (uint8_t i = 0; i < 3; ++i) {
        // The greys are 40, 80 and 120, so the three layers have different streams and a swap
        // would show.
        std::vector<uint8_t> grey(16 * 16 * 3, uint8_t(40 * (i + 1)));
        existing.push_back({i, "layer " + std::to_string(i), EncodeJpeg(grey.data(), 16, 16, 3, 90)});
    }
    // The file must be there before the import, which is expected to replace layer 0 and carry the
    // others over.
    ASSERT_TRUE(SaveK2D(scratch.Escena("over.k2d").c_str(), existing));
    WriteBandsPng(scratch.Path("stars.png"), 300, 200, {{20, 40, 220}});
    ImportReport report;
    std::string problem;
    ASSERT_TRUE(ImportPicture(scratch.Production(), scratch.Path("stars.png"), "over", report, problem)) << problem;
    const std::vector<ReadBack> records = ReadK2D(scratch.Escena("over.k2d"));
    ASSERT_EQ(records.size(), 3u);
    // The new layer takes its name from the source picture, without the extension.
    EXPECT_EQ(records[0].name, "stars");
    EXPECT_EQ(records[0].width, 256);
    ExpectColour(records[0].At(100, 100), {20, 40, 220}, "the new layer 0");
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(records[i].name, existing[i].name);
        // Equal bytes show that the layer was copied as it stood; decoding and encoding it again
        // would normally change the stream.
        EXPECT_EQ(records[i].stream, existing[i].jpeg) << "layer " << i << " is kept byte for byte";
    }
}

TEST(PictureImport, AFolderOfPicturesBecomesTheParticleSprites)
{
    Scratch scratch;
    fs::create_directories(scratch.Path("sprites"));
    const std::vector<Rgb> colours = {{230, 30, 30}, {30, 220, 30}, {30, 30, 230}};
    // The prefixes put the names in alphabetical order, which is the order the sprites are
    // expected in.
    const char* names[] = {"a_spark", "b_ring", "c_dot"};
    // The sources are 40, 70 and 100 wide and 40 high, yet all must end up the same square size.
    for (size_t i = 0; i < 3; ++i)
        WriteBandsPng(scratch.Path("sprites/") + names[i] + ".png", 40 + int(i) * 30, 40, {colours[i]});
    WriteText(scratch.Path("sprites/notes.txt"), "not a picture");
    ProcessResult r = RunProcess({BinPath("kaplo-import"), scratch.Path("sprites"), "--sprites", "--data", scratch.Production()},
                                 kProgramLimitMs);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote escena/part.k2d: 3 sprites of 32x32 (the particles draw with the last, \"c_dot\")\n");
    K2DSprites sprites;
    ASSERT_TRUE(ReadK2DSprites(scratch.Escena("part.k2d").c_str(), sprites));
    ASSERT_EQ(sprites.count, 3);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sprites.width[i], k2dSpriteSize);
        EXPECT_EQ(sprites.height[i], k2dSpriteSize);
        // Row 16, column 16 is the middle of a 32 x 32 sprite, at byte (16 * 32 + 16) * 3 = 1584.
        const uint8_t* p = &sprites.pixels[i][(16 * 32 + 16) * 3];
        ExpectColour({p[0], p[1], p[2]}, colours[i], names[i]);
    }

    // One picture more than the limit of three. The text file is still in the folder, so the count
    // of 4 in the message also shows that it is left out.
    WriteBandsPng(scratch.Path("sprites/d_more.png"), 8, 8, {colours[0]});
    ProcessResult four = RunProcess({BinPath("kaplo-import"), scratch.Path("sprites"), "--sprites", "--data", scratch.Production()},
                                    kProgramLimitMs);
    EXPECT_EQ(four.status, 1);
    EXPECT_EQ(four.err, "kaplo-import: " + scratch.Path("sprites") + ": 4 pictures; the particles take 1 to 3\n");
}

TEST(PictureImport, RefusesWhatIsNoPictureOrNoTarget)
{
    Scratch scratch;
    // The extension says PNG and the bytes do not, so the refusal has to come from the contents.
    WriteText(scratch.Path("text.png"), "this is no picture");
    WriteBandsPng(scratch.Path("good.png"), 64, 64, kBands);
    struct Case {
        std::string source, target, says;
    } cases[] = {
        {scratch.Path("text.png"), "over2", "neither a PNG nor a JPEG picture"},
        {scratch.Path("good.png"), "poster", "no picture \"poster\""},
        {scratch.Path("missing.png"), "over2", "cannot be read"},
    };
    // Each case has one thing wrong: the good picture goes with the unknown target, the bad
    // sources with a valid one.
    for (const Case& c : cases) {
        ProcessResult r = RunProcess({BinPath("kaplo-import"), c.source, "--picture", c.target, "--data", scratch.Production()},
                                     kProgramLimitMs);
        EXPECT_EQ(r.status, 1) << c.source;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(scratch.Escena("over2.k2d")));
    EXPECT_FALSE(fs::exists(scratch.Escena("imports.json")));
}
