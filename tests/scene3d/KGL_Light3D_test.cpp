/*
 * Tests a single light apart from the scene: reading its record, the pulsing of its two flares,
 * the spot it hands to GL, and the drawing of flares and lens pictures. Records are made with the
 * product's writer and read back through ReadLight or a ByteReader. The random sequence is shared
 * by the whole program, so tests that predict sizes reset it, draw the values themselves, reset it
 * again and then let the light draw. The drawing tests render into a small frame and judge single
 * pixels, which ties their numbers to the view angle and distance they set up.
 */
#include "scene3d/KGL_Light3D.h"

#include "common/KGL_ByteReader.h"
#include "common/KGL_ByteWriter.h"
#include "common/KGL_GL.h"
#include "common/KGL_Random.h"
#include "pic2d/KGL_JpegWriter.h"
#include "pic2d/KGL_K2DWriter.h"
#include "tests/support/KGL_TestGL.h"

#include <cmath>
#include <vector>

namespace {

// The light is read as number 2, which is why the GL tests below look at GL_LIGHT2. It is returned
// even when reading fails; a caller that cares passes ok.
Light3D ReadLight(const ByteWriter& w, uint32_t keyCount, uint32_t lastFrame, bool* ok = nullptr)
{
    ByteReader in(w.Data());
    Light3D light;
    bool good = light.Read(in, 2, keyCount, lastFrame);
    if (ok)
        *ok = good;
    return light;
}

TEST(LightReader, SetsItsDefaultsFromTheRecord)
{
    ByteWriter w;
    WriteLightRecord(w, Vec3(1, 2, 3), Vec3(0.2f, 0.4f, 0.6f), 0, {});
    // The extra byte must stay unread. A light without keys takes 25 bytes: two vectors of 12 and
    // the byte for the track.
    w.U8(0xAB);  // the next record
    ByteReader in(w.Data());
    Light3D light;
    ASSERT_TRUE(light.Read(in, 2, 5, 4));
    EXPECT_EQ(in.Tell(), 25u);
    EXPECT_EQ(light.glLight, GLenum(GL_LIGHT0 + 2));
    EXPECT_EQ(light.index, 2);
    EXPECT_FLOAT_EQ(light.spotCutoff, 90.0f);
    EXPECT_FLOAT_EQ(light.spotExponent, 1.15f);
    EXPECT_EQ(light.flaresVisible, 0);
    EXPECT_EQ(light.flaresEnabled, 1);
    EXPECT_EQ(light.lightOn, 0);
    const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const float specular[4] = {0.6f, 0.6f, 0.6f, 1.0f};  // the file's blue in all three
    const float position[4] = {1, 2, 3, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(light.colour[i], colour[i]);
        EXPECT_FLOAT_EQ(light.specularColour[i], specular[i]);
        EXPECT_FLOAT_EQ(light.position[i], position[i]);
    }
    EXPECT_FLOAT_EQ(light.growStep, 2.0f);
    EXPECT_FLOAT_EQ(light.shrinkStep, 0.5f);
    EXPECT_FLOAT_EQ(light.flare1Min, 0.0f);
    // The record has no keys, yet the track gets a slot for each of the frames 0 to 4.
    EXPECT_EQ(light.positionTrack.Size(), 5u);
}

TEST(LightReader, DrawsFourRandomValuesInOrder)
{
    ResetRand();
    // Separate declarators are evaluated from left to right, so r1 to r4 are the first four values
    // in this order. The fifth is kept to show later that reading a light uses up exactly four;
    // one draw more or less would shift every random value after it.
    int r1 = Rand(), r2 = Rand(), r3 = Rand(), r4 = Rand();
    int after = Rand();
    ResetRand();
    ByteWriter w;
    WriteLightRecord(w, Vec3(0, 0, 0), Vec3(1, 1, 1), 0, {});
    Light3D light = ReadLight(w, 1, 0);
    EXPECT_EQ(light.flare1Max, 21 + r1 % 50);
    // The first flare's maximum lies between 21 and 70, and its size can start above it: with a
    // maximum of 30 and a remainder of 29 the size is 50. The first pulse then turns it to
    // shrinking.
    EXPECT_FLOAT_EQ(light.flare1Size, float(r2 % light.flare1Max + 21));
    EXPECT_EQ(light.flare2Max, 40 + r3 % 50);
    // The second flare has no offset of 21, so it starts below its maximum.
    EXPECT_FLOAT_EQ(light.flare2Size, float(r4 % light.flare2Max));
    EXPECT_EQ(light.flare1Growing, 1);
    EXPECT_EQ(light.flare2Growing, 0);
    EXPECT_EQ(Rand(), after);
}

TEST(LightReader, FlareStartFromZeroDraws)
{
    Light3D light;
    // Zero draws give the smallest values: 21 + 0 for the first maximum, 0 % 21 + 21 for its size,
    // 40 + 0 and 0 for the second flare.
    light.StartFlares(0, 0, 0, 0);
    EXPECT_EQ(light.flare1Max, 21);
    EXPECT_FLOAT_EQ(light.flare1Size, 21.0f);
    EXPECT_EQ(light.flare2Max, 40);
    EXPECT_FLOAT_EQ(light.flare2Size, 0.0f);
}

TEST(LightReader, ReadsThePositionTrackIntoFrameSlots)
{
    std::vector<Vec3> keys = {Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(3, 0, 0)};
    ByteWriter w;
    WriteLightRecord(w, Vec3(0, 0, 0), Vec3(1, 1, 1), 1, keys);
    bool ok = false;
    Light3D light = ReadLight(w, 3, 2, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(light.animated, 1);
    ASSERT_EQ(light.positionTrack.Size(), 3u);
    EXPECT_FLOAT_EQ(light.positionTrack.keys[2].position.x, 3.0f);

    // More stored keys than frames: every key is consumed, the extra ones are dropped.
    ByteReader in(w.Data());
    Light3D shortTrack;
    // Three stored keys meet a single frame slot. Consuming all three is what keeps the next
    // record in step.
    ASSERT_TRUE(shortTrack.Read(in, 0, 3, 0));
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(shortTrack.positionTrack.Size(), 1u);
    EXPECT_FLOAT_EQ(shortTrack.positionTrack.keys[0].position.x, 1.0f);
}

TEST(LightReader, ATruncatedTrackFails)
{
    ByteWriter w;
    WriteLightRecord(w, Vec3(0, 0, 0), Vec3(1, 1, 1), 1, {Vec3(1, 2, 3)});
    bool ok = true;
    // Four keys are asked for and only one is stored, so the reader runs out after 12 of 48 bytes.
    ReadLight(w, 4, 3, &ok);
    EXPECT_FALSE(ok);
}

TEST(LightFlares, PulseTable)
{
    struct Case {
        const char* what;
        float size;
        int max;
        float min;
        uint8_t growing;
        float grow, shrink;
        float sizeAfter;
        uint8_t growingAfter;
    };
    // The size takes its step first and is compared afterwards, strictly: 28 + 2 = 30 does not
    // exceed 30 and keeps growing, while 30.5 + 1 = 31.5 turns. The size is not clamped to the
    // bound, so it can lie past it by up to about one step.
    const Case cases[] = {
        {"growing past the max turns", 30.5f, 30, 0.0f, 1, 1.0f, 0.5f, 31.5f, 0},
        {"growing below the max goes on", 20.0f, 30, 0.0f, 1, 2.0f, 0.5f, 22.0f, 1},
        {"reaching the max exactly goes on", 28.0f, 30, 0.0f, 1, 2.0f, 0.5f, 30.0f, 1},
        {"shrinking above the min goes on", 31.5f, 30, 10.0f, 0, 1.0f, 0.5f, 31.0f, 0},
        {"falling below the min turns at once", 10.2f, 30, 10.0f, 0, 1.0f, 0.5f, 9.7f, 1},
    };
    for (const Case& c : cases) {
        Light3D light;
        // Both flares get the same state, so one row checks both; only their rotations differ, 5
        // forward and 3.8 back per pulse.
        light.flare1Size = light.flare2Size = c.size;
        light.flare1Max = light.flare2Max = c.max;
        light.flare1Min = light.flare2Min = c.min;
        light.flare1Growing = light.flare2Growing = c.growing;
        light.growStep = c.grow;
        light.shrinkStep = c.shrink;
        light.PulseFlares();
        EXPECT_FLOAT_EQ(light.flare1Size, c.sizeAfter) << c.what;
        EXPECT_EQ(light.flare1Growing, c.growingAfter) << c.what;
        EXPECT_FLOAT_EQ(light.flare2Size, c.sizeAfter) << c.what;
        EXPECT_EQ(light.flare2Growing, c.growingAfter) << c.what;
        EXPECT_FLOAT_EQ(light.flare1Rotation, 5.0f);
        EXPECT_FLOAT_EQ(light.flare2Rotation, -3.8f);
    }
}

TEST(LightFlares, TurnedMaxShrinksOnTheNextUpdate)
{
    Light3D light;
    light.flare1Size = 30.5f;
    light.flare1Max = 30;
    light.flare1Growing = 1;
    light.growStep = 1.0f;
    light.shrinkStep = 0.5f;
    light.PulseFlares();
    light.PulseFlares();
    // The first pulse still grows, 30.5 + 1 = 31.5, and only changes the direction. The second
    // takes the shrink step, 31.5 - 0.5 = 31.
    EXPECT_FLOAT_EQ(light.flare1Size, 31.0f);
}

TEST(LightFlares, BoundsStepsUseIntegerArithmetic)
{
    struct Case {
        float max1, min1, max2, min2;
        float grow, shrink;
    };
    // The steps come from the first flare's bounds alone, as the last row shows: its difference is
    // 20 and the second flare's is 40. Growing takes 7 hundredths and shrinking fits a twentieth,
    // both cut to whole numbers: 40 gives 2.8 and 2, so 2 and 2, while 19 gives 1.33 and 0.95, so
    // 1 and 0.
    const Case cases[] = {
        {50, 30, 50, 30, 1.0f, 1.0f},
        {50, 10, 50, 10, 2.0f, 2.0f},
        {50, 31, 50, 31, 1.0f, 0.0f},  // a difference of 19
        {10, 30, 10, 30, 1.0f, 1.0f},  // the difference counts without its sign
        {50.9f, 30.5f, 40, 0, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Light3D light;
        light.SetFlareBounds(c.max1, c.min1, c.max2, c.min2);
        EXPECT_FLOAT_EQ(light.growStep, c.grow) << c.max1 << " " << c.min1;
        EXPECT_FLOAT_EQ(light.shrinkStep, c.shrink) << c.max1 << " " << c.min1;
        // A maximum loses its fraction, 50.9 becoming 50, while a minimum keeps it.
        EXPECT_EQ(light.flare1Max, int(c.max1));
        EXPECT_FLOAT_EQ(light.flare1Min, c.min1);
        EXPECT_EQ(light.flare2Max, int(c.max2));
        EXPECT_GE(light.flare1Size, 0.0f);
        EXPECT_LT(light.flare1Size, float(light.flare1Max));
        EXPECT_LT(light.flare2Size, float(light.flare2Max));
    }
}

TEST(LightFlares, BoundsDrawTwoRandomSizes)
{
    ResetRand();
    int r1 = Rand(), r2 = Rand();
    ResetRand();
    Light3D light;
    light.SetFlareBounds(50, 30, 45, 25);
    // Setting bounds draws one value per flare and takes the remainder by its maximum, without the
    // offset of 21 used when a record is read.
    EXPECT_FLOAT_EQ(light.flare1Size, float(r1 % 50));
    EXPECT_FLOAT_EQ(light.flare2Size, float(r2 % 45));
}

TEST(LightFlares, AZeroMaximumGivesSizeZero)
{
    Light3D light;
    // 0.5 becomes 0 as a whole number, so both maxima are zero. A remainder by zero is undefined,
    // and the size has to be set to 0 without it.
    light.SetFlareBounds(0, 0, 0.5f, 0);
    EXPECT_FLOAT_EQ(light.flare1Size, 0.0f);
    EXPECT_FLOAT_EQ(light.flare2Size, 0.0f);
}

class LightGL : public GLTest {};

TEST_F(LightGL, SwitchOnSetsTheSpotFromThePosition)
{
    ByteWriter w;
    WriteLightRecord(w, Vec3(3.9f, 0, 0), Vec3(1, 1, 1), 0, {});
    Light3D light = ReadLight(w, 1, 0);
    light.Switch(1);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT2));
    // 3.9 squared is 15.21, truncated to 15: the length is sqrt(15), not 3.9.
    EXPECT_NEAR(light.spotDirection.x, 3.9f / std::sqrt(15.0f), 1e-5f);
    float cutoff = 0.0f;
    glGetLightfv(GL_LIGHT2, GL_SPOT_CUTOFF, &cutoff);
    EXPECT_FLOAT_EQ(cutoff, 90.0f);
    light.Switch(2);  // anything but 1 is off
    EXPECT_FALSE(glIsEnabled(GL_LIGHT2));
    EXPECT_EQ(light.lightOn, 2);
}

TEST_F(LightGL, ALightAtTheOriginKeepsAZeroSpotDirection)
{
    Light3D light;
    light.Switch(1);
    EXPECT_FLOAT_EQ(light.spotDirection.x, 0.0f);
    // The position has length zero here, and dividing by it would give NaN in the direction passed
    // to GL.
    EXPECT_FALSE(std::isnan(light.spotDirection.y));
    light.Switch(0);
}

TEST_F(LightGL, UpdateTurnsTowardTheEyeFromTheOldPositionThenMoves)
{
    std::vector<Vec3> keys = {Vec3(0, 0, 0), Vec3(0, 0, 10)};
    ByteWriter w;
    WriteLightRecord(w, Vec3(0, 0, 0), Vec3(1, 1, 1), 1, keys);
    Light3D light = ReadLight(w, 2, 1);
    light.Switch(1);
    // The turn uses the old position (0, 0, 0), so the direction to the eye is exactly (0, 1, 0).
    // Moving first to (0, 0, 10) would give 5 / sqrt(125), about 0.45, for y.
    light.Update(1, Vec3(0, 5, 0));
    EXPECT_NEAR(light.spotDirection.y, 1.0f, 1e-6f);  // from (0,0,0), the position before the update
    EXPECT_FLOAT_EQ(light.position[2], 10.0f);
    EXPECT_FLOAT_EQ(light.flare1Rotation, 5.0f);
    light.Switch(0);
}

TEST_F(LightGL, ADarkLightKeepsItsDirectionButStillPulses)
{
    Light3D light;
    light.spotDirection = Vec3(1, 0, 0);
    // The light has not been switched on, so the update must leave this direction alone although
    // the eye lies along y.
    light.Update(0, Vec3(0, 5, 0));
    EXPECT_FLOAT_EQ(light.spotDirection.x, 1.0f);
    EXPECT_FLOAT_EQ(light.flare2Rotation, -3.8f);
}

TEST_F(LightGL, LightsBeyondTheGLCountAreLeftToThemselves)
{
    GLint maxLights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    Light3D light;
    // Light indices start at 0, so the count itself is the first index GL does not have.
    light.index = maxLights;
    light.glLight = LightName(maxLights);
    EXPECT_FALSE(light.GLCanShow());
    // Errors left from earlier calls are taken out first, so the check below sees only what Switch
    // and SetSpot cause.
    while (glGetError() != GL_NO_ERROR) {
    }
    light.Switch(1);
    light.SetSpot(2.0f, 30.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The light still remembers what it was told; only the GL calls are left out.
    EXPECT_EQ(light.lightOn, 1);
    EXPECT_FLOAT_EQ(light.spotCutoff, 30.0f);
}

// A white flare texture, the light pass's state and a camera at the origin looking down -z.
class FlareDraw : public GLTest {
protected:
    void SetUp() override
    {
        UseFrame(64, 64);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        std::vector<uint8_t> white(4 * 4 * 3, 255);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The rows are read as tightly packed bytes, without padding to a multiple of four.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, 3, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, white.data());
        glEnable(GL_TEXTURE_2D);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(90.0, 1.0, 1.0, 1000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        // With front faces culled, only faces wound clockwise as seen from the eye show, and the
        // flares have to be wound that way.
        glCullFace(GL_FRONT);
        glEnable(GL_BLEND);
        // What is drawn is added to the frame and nothing is darkened, so overlapping flares sum
        // up to white.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glDepthMask(GL_FALSE);
    }
    void TearDown() override
    {
        glDisable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glDisable(GL_BLEND);
        // A closed depth mask also stops glClear from clearing the depth buffer, so it has to be
        // opened again for later drawing.
        glDepthMask(GL_TRUE);
        glDisable(GL_TEXTURE_2D);
        glDeleteTextures(1, &texture);
    }
    GLuint texture = 0;
};

TEST_F(FlareDraw, BothFlaresShowAroundTheLightInItsColour)
{
    Light3D light;
    light.position[0] = 0.0f;
    light.position[1] = 0.0f;
    light.position[2] = -100.0f;
    light.colour[0] = 1.0f;
    light.colour[1] = 0.5f;
    light.colour[2] = 0.0f;
    light.flaresVisible = 1;
    light.flare1Size = 20.0f;  // 20 units at distance 100 under a 90° view: a fifth of half the frame
    // A size of zero takes the second flare out of the picture, so the added colour at the centre
    // is that of the first flare alone.
    light.flare2Size = 0.0f;
    light.DrawFirstFlare();
    light.DrawSecondFlare();
    EXPECT_NEAR(light.eyePosition.z, -100.0f, 1e-4f);
    Rgb centre = Pixel(32, 32);
    EXPECT_NEAR(centre.r, 255, 1);
    EXPECT_NEAR(centre.g, 128, 2);
    EXPECT_EQ(centre.b, 0);
    EXPECT_EQ(Pixel(2, 2).r, 0);  // far outside the flare

    // The second flare alone, as big as the first, draws the same patch.
    glClear(GL_COLOR_BUFFER_BIT);
    light.flare1Size = 0.0f;
    light.flare2Size = 20.0f;
    light.DrawFirstFlare();
    light.DrawSecondFlare();
    EXPECT_NEAR(Pixel(32, 32).r, 255, 1);
}

TEST_F(FlareDraw, FlaresFollowTheModelviewOfThePass)
{
    Light3D light;
    light.position[2] = -100.0f;
    light.colour[0] = light.colour[1] = light.colour[2] = 1.0f;
    light.flaresVisible = 1;
    light.flare1Size = 10.0f;
    light.flare2Size = 10.0f;
    glTranslatef(50.0f, 0.0f, 0.0f);  // the light lies half way to the right edge
    light.DrawFirstFlare();
    light.DrawSecondFlare();
    EXPECT_NEAR(light.eyePosition.x, 50.0f, 1e-4f);
    EXPECT_EQ(Pixel(32, 32).r, 0);
    // At distance 100 the 90° view reaches 100 units to each side, so x = 50 falls on pixel 32 +
    // 16 = 48. The flare's 10 units cover about 3 pixels and leave the centre dark.
    EXPECT_GT(Pixel(48, 32).r, 200);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // Element 12 of GL's column-wise matrix is the shift along x.
    EXPECT_FLOAT_EQ(m[12], 50.0f);  // the pass's matrix is as it was
}

TEST_F(FlareDraw, InvisibleFlaresDrawNothing)
{
    Light3D light;
    light.position[2] = -100.0f;
    light.colour[0] = 1.0f;
    light.flare1Size = light.flare2Size = 30.0f;
    // flaresVisible is left as constructed, and that alone must keep both calls from drawing,
    // despite a size and a colour that would cover the centre.
    light.DrawFirstFlare();
    light.DrawSecondFlare();
    EXPECT_EQ(Pixel(32, 32).r, 0);
}

// A lens-flare file of `count` 128 × 128 pictures, picture i in grey level 50 + 40 i.
std::string LensFile(const char* name, int count, int side = 128)
{
    std::vector<K2DRecord> records;
    for (int i = 0; i < count; ++i) {
        // The grey level has to fit in a byte: the sixth picture gets 250, and a seventh would
        // wrap around.
        std::vector<uint8_t> pixels(size_t(side) * side * 3, uint8_t(50 + 40 * i));
        K2DRecord r;
        r.slot = uint8_t(i);
        r.name = "lens";
        r.jpeg = EncodeJpeg(pixels.data(), side, side, 3, 95);
        records.push_back(r);
    }
    std::string path = TempPath(name);
    EXPECT_TRUE(SaveK2D(path.c_str(), records));
    return path;
}

class LensFlare : public GLTest {};

TEST_F(LensFlare, LoadsPicturesAndTheEightElements)
{
    Light3D light;
    light.LoadLensFlare(LensFile("lens5.k2d", 5).c_str());
    ASSERT_EQ(light.lensFlareLoaded, 1);
    EXPECT_EQ(light.lensPictureCount, 5);
    // Each picture lives on in its texture: the fifth (grey 210) in slot 4.
    ASSERT_NE(light.lensTextures[4], 0u);
    std::vector<uint8_t> texels(size_t(Light3D::kLensPictureBytes), 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, light.lensTextures[4]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    // JPEG is lossy, so the grey of 50 + 4 * 40 = 210 may be off slightly. The last byte is
    // checked too, to show that the picture arrived in full.
    EXPECT_NEAR(texels[100], 210, 3);
    EXPECT_NEAR(texels[texels.size() - 1], 210, 3);
    EXPECT_EQ(light.lensElements[0].slot, 2);
    EXPECT_FLOAT_EQ(light.lensElements[5].offset, -0.25f);
    EXPECT_FLOAT_EQ(light.lensElements[7].offset, -1.0f);
    EXPECT_FLOAT_EQ(light.lensElements[1].colour[1], 0.8f);
}

TEST_F(LensFlare, FilesTheLightCannotHoldAreRefused)
{
    Light3D light;
    // Six pictures are one more than the five textures a light holds, and the next file has the
    // right kind of picture in the wrong size. The same light is used throughout, so a refused
    // file must leave nothing behind for the next.
    light.LoadLensFlare(LensFile("lens6.k2d", 6).c_str());
    EXPECT_EQ(light.lensFlareLoaded, 0);
    light.LoadLensFlare(LensFile("lens64.k2d", 1, 64).c_str());
    EXPECT_EQ(light.lensFlareLoaded, 0);
    light.LoadLensFlare(TempPath("no-such-lens.k2d").c_str());
    EXPECT_EQ(light.lensFlareLoaded, 0);
    EXPECT_EQ(light.lensTextures[0], 0u);
}

TEST_F(LensFlare, AnElementAtOffsetMinusOneMirrorsTheLightAcrossTheCentre)
{
    Light3D light;
    light.LoadLensFlare(LensFile("lens-mirror.k2d", 5).c_str());
    ASSERT_EQ(light.lensFlareLoaded, 1);
    for (int e = 0; e < Light3D::kLensElementCount; ++e) {
        // An offset of -1 puts a sprite opposite the light through the centre of the view; 50
        // pushes the other seven far outside, so only one sprite can reach the tested pixels.
        light.lensElements[e].offset = (e == 7) ? -1.0f : 50.0f;  // every other sprite off the screen
        light.lensElements[e].size = 0.1f;
        light.lensElements[e].colour[0] = light.lensElements[e].colour[1] = light.lensElements[e].colour[2] = 1.0f;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(90.0, 1.0, 0.1, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 0, 0, 0, 1, 0, 0, 0, 1);  // the scene's eye at the origin looking along +y, z up
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    light.position[0] = 50.0f;  // right of the view, half way to its edge
    light.position[1] = 100.0f;
    light.position[2] = 0.0f;
    // The eye and the point in front of it repeat the gluLookAt call above; the two must agree for
    // the light to land where the matrix puts it.
    light.DrawLensFlare(Vec3(0, 0, 0), Vec3(0, 1, 0));
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    EXPECT_EQ(Pixel(48, 32).r, 0);   // nothing on the light's side
    EXPECT_GT(Pixel(16, 32).r, 100); // the mirrored sprite, as far left of the centre
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    // The additive blend function is still set when the call returns, so later blended drawing has
    // to choose its own.
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ONE);
}

} // namespace
