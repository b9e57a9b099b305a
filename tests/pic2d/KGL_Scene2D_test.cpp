/*
 * Draws small pictures through Scene2D into a GL frame and reads pixels back to check placement,
 * blending, drawing order, movement, copies and the running distortion. A scene is initialised
 * with the window size, loaded from a K2D file whose slot numbers pick the layers, then set up per
 * slot and drawn. Positions count from the top left as Pixel() does, while the corners of a layer
 * use GL's upward y. Two tests run without the GL fixture, on decoded layers and on a bare
 * Layer2D.
 */
#include "pic2d/KGL_K2D.h"
#include "pic2d/KGL_K2DWriter.h"
#include "pic2d/KGL_Scene2D.h"
#include "tests/pic2d/KGL_PicTestData.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
// A K2D file of flat pictures, one per slot given.
std::string FlatScene(const std::string& name, const std::vector<std::pair<int, Rgb>>& slots, int size = 16)
{
    std::vector<K2DRecord> records;
    for (auto& [slot, c] : slots)
        records.push_back({static_cast<uint8_t>(slot), "layer",
                           FlatJpeg(size, size, static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g),
                                    static_cast<uint8_t>(c.b))});
    std::string path = TempPath(name);
    EXPECT_TRUE(SaveK2D(path.c_str(), records));
    return path;
}

void ExpectRgb(Rgb got, int r, int g, int b, int tolerance = 3)
{
    EXPECT_NEAR(got.r, r, tolerance);
    EXPECT_NEAR(got.g, g, tolerance);
    EXPECT_NEAR(got.b, b, tolerance);
}

class Scene2DTest : public GLTest {
protected:
    void SetUp() override
    {
        UseFrame(640, 480);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
    }
    // Leaves the clear colour at zero again, so that a test's background does not carry over into
    // later clears.
    void Clear(float r, float g, float b)
    {
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
    }
};
} // namespace

TEST_F(Scene2DTest, LayerAtOriginSizedAQuarterCoversTheUpperLeftQuarter)
{
    std::string path = FlatScene("quarter.k2d", {{0, {250, 250, 250}}});
    Scene2D scene;
    scene.Init(640, 480, 16);
    scene.Load(path.c_str());
    scene.SetOpacity(1.0f, 0);
    scene.SetPosition(0, 0, 0, 0);  // before the size: an empty quad until SetSize
    scene.SetSize(320, 240, 0);
    scene.Draw();
    // Window y 240..480 is the upper half: rows 0..239 counted from the top.
    // Brightness 0.7 after loading. At the very edges GL_CLAMP filters towards the black
    // texture border, so the edges are covered but darker.
    ExpectRgb(Pixel(160, 120), 175, 175, 175);
    EXPECT_GT(Pixel(0, 0).r, 20);
    EXPECT_GT(Pixel(319, 239).r, 20);
    ExpectRgb(Pixel(320, 100), 0, 0, 0);
    ExpectRgb(Pixel(100, 240), 0, 0, 0);
    // Corner 0 is the upper left and corner 2 the lower right. With y upwards in a 480-high
    // window, the top edge lies at 480 and the bottom edge at 480 - 240 = 240.
    const QuadCorner* c = scene.Layer(0).Corners();
    EXPECT_EQ(c[0].x, 0);
    EXPECT_EQ(c[0].y, 480);
    EXPECT_EQ(c[2].x, 320);
    EXPECT_EQ(c[2].y, 240);
}

TEST_F(Scene2DTest, OpacityAndBrightnessAndAdditiveBlending)
{
    std::string path = FlatScene("blend.k2d", {{0, {200, 100, 40}}});
    // At the loading brightness of 0.7, red 200 becomes 140. Half opacity over the grey of 50
    // gives 0.5 x 140 + 0.5 x 50 = 95; additive gives 50 + 140 = 190.
    struct Case {
        const char* what;
        float opacity;
        bool additive;
        Rgb expected;
    } cases[] = {
        {"opacity 0 leaves the frame", 0.0f, false, {50, 50, 50}},
        {"opacity 1 gives 70 %", 1.0f, false, {140, 70, 28}},
        {"half opacity mixes", 0.5f, false, {95, 60, 39}},
        {"additive adds 70 %", 1.0f, true, {190, 120, 78}},
    };
    Scene2D scene;
    scene.Init(640, 480, 16);
    scene.Load(path.c_str());
    scene.SetSize(64, 64, 0);
    scene.SetPosition(10, 10, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The frame is painted anew for each case, since the result depends on what lies beneath.
        // Opacity and additive are both set each time because the cases share one scene.
        Clear(50 / 255.0f, 50 / 255.0f, 50 / 255.0f);
        scene.SetOpacity(c.opacity, 0);
        scene.Layer(0).additive = c.additive;
        scene.Draw();
        ExpectRgb(Pixel(40, 40), c.expected.r, c.expected.g, c.expected.b, 4);
    }
}

TEST_F(Scene2DTest, LaterSlotsCoverEarlierOnesAndInvisibleLayersAreSkipped)
{
    std::string path = FlatScene("two.k2d", {{0, {255, 0, 0}}, {3, {0, 255, 0}}});
    Scene2D scene;
    scene.Init(640, 480, 16);
    scene.Load(path.c_str());
    for (int slot : {0, 3}) {
        scene.SetOpacity(1.0f, slot);
        scene.Layer(slot).brightness = 1.0f;
        scene.SetSize(100, 100, slot);
        scene.SetPosition(0, 0, 0, slot);
    }
    scene.Draw();
    ExpectRgb(Pixel(50, 50), 0, 255, 0);
    scene.Layer(3).visible = 0;
    scene.MoveBy(5, 0, 0, 3);  // an invisible layer keeps its displacement: no anchor restore
    EXPECT_EQ(scene.Layer(3).x, 5);
    // The frame is not cleared before this draw: red at (50, 50) can only come from slot 0 being
    // drawn over the green left there.
    scene.Draw();
    ExpectRgb(Pixel(50, 50), 255, 0, 0);
    EXPECT_EQ(scene.Layer(3).x, 5);
}

TEST_F(Scene2DTest, MoveByDoesNotAccumulateAcrossFrames)
{
    std::string path = FlatScene("move.k2d", {{0, {255, 255, 255}}});
    Scene2D scene;
    scene.Init(640, 480, 16);
    scene.Load(path.c_str());
    scene.SetOpacity(1.0f, 0);
    scene.Layer(0).brightness = 1.0f;
    scene.SetSize(20, 20, 0);
    scene.SetPosition(100, 100, 0, 0);
    // Draw() puts the layer back at its anchor of 100 after showing it 10 further right, so both
    // frames cover x 110 to 129. If the displacement stayed, the second frame would begin at 120.
    // The two edge columns are only tested for being lit, as filtering darkens them.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        Clear(0, 0, 0);
        scene.MoveBy(10, 0, 0, 0);
        scene.Draw();
        ExpectRgb(Pixel(109, 110), 0, 0, 0);
        EXPECT_GT(Pixel(110, 110).r, 100);
        ExpectRgb(Pixel(120, 110), 255, 255, 255);
        EXPECT_GT(Pixel(129, 110).r, 100);
        ExpectRgb(Pixel(130, 110), 0, 0, 0);
        EXPECT_EQ(scene.Layer(0).x, 100);
    }
}

TEST_F(Scene2DTest, CopiesLineUpToTheRightOfTheirSourceWithTheirOwnTextures)
{
    std::string path = FlatScene("copies.k2d", {{2, {255, 0, 0}}, {4, {0, 0, 255}}});
    Scene2D scene;
    scene.Init(640, 480, 16);
    scene.Load(path.c_str());
    scene.SetOpacity(1.0f, 2);
    scene.Layer(2).brightness = 1.0f;
    scene.SetSize(50, 30, 2);
    // The copies are made out of order and slot 6 is left out. Places follow the slot numbers of
    // the copies, not the order of cloning: 100 + 50 = 150 for slot 4, 200 for slot 5 and 250 for
    // slot 7.
    for (int copy : {7, 4, 5})
        scene.CloneLayer(copy, 2, 0, 0);
    for (int copy : {4, 5, 7}) {
        scene.Layer(copy).visible = 1;
        scene.SetSize(50, 30, copy);
    }
    // Moving the source places its copies as well; they get no position of their own here.
    scene.SetPosition(100, 60, 0, 2);
    EXPECT_EQ(scene.Layer(4).x, 150);
    EXPECT_EQ(scene.Layer(5).x, 200);
    EXPECT_EQ(scene.Layer(7).x, 250);
    for (int copy : {4, 5, 7})
        EXPECT_EQ(scene.Layer(copy).y, 60);
    scene.Draw();
    ExpectRgb(Pixel(120, 70), 255, 0, 0);  // the source
    ExpectRgb(Pixel(170, 70), 0, 0, 255);  // slot 4 loaded its own blue picture
    // Slots 5 and 7 have no texture of their own: they draw whatever their slot's texture holds,
    // modulated by the copied colour; the point here is where they are.
    EXPECT_EQ(scene.Layer(5).Corners()[0].x, 200);
    EXPECT_EQ(scene.Layer(7).Corners()[2].x, 300);
}

TEST_F(Scene2DTest, SlotsOutsideTheSceneAreSkippedAndMissingFileLoadsNothing)
{
    // Slot 12 comes first in the file, so slot 1 being loaded shows that a slot outside the scene
    // is skipped without ending the read.
    std::string path = FlatScene("slots.k2d", {{12, {255, 0, 0}}, {1, {0, 255, 0}}});
    Scene2D scene;
    scene.Init(640, 480, 16);
    testing::internal::CaptureStderr();
    scene.Load(path.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("slot 12"), std::string::npos) << err;
    EXPECT_EQ(scene.Layer(1).ownsPixels, 1);
    EXPECT_EQ(scene.Layer(1).imageWidth, 16);

    Scene2D empty;
    empty.Init(640, 480, 16);
    testing::internal::CaptureStderr();
    empty.Load(TempPath("no-scene.k2d").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "K2D Loading ERROR: K2D Scene File Not Founde.\n");
    for (int slot = 0; slot < sceneLayers; ++slot)
        EXPECT_EQ(empty.Layer(slot).ownsPixels, 0);
    // Operations on slots outside 0..9 and sizes on empty layers are harmless.
    empty.SetSize(100, 100, 0);
    EXPECT_EQ(empty.Layer(0).drawnWidth, 0);
    empty.SetPosition(1, 2, 3, 10);
    empty.CloneLayer(-1, 0, 0, 0);
    empty.Layer(99).visible = 1;
    empty.Draw();
}

// A few bytes of headers may not make one file decode more than its share of pictures:
// a picture of the largest size fills it, the next is skipped, and one too large on a side
// is refused by its layer without using any of it.
TEST(Scene2DFile, PicturesBeyondTheFileAreaAreSkippedWithOneLine)
{
    // The order matters: if the 60000 x 60000 picture used up any of the area, the next one, 8192
    // x 8192 = 67108864 pixels or exactly 64 Mpixel, would no longer fit. After that one, not even
    // the 64 pixels of the small picture are left.
    std::vector<uint8_t> bytes = WriteK2D({{2, "huge", ClaimingJpeg(60000, 60000)},
                                           {0, "largest", ClaimingJpeg(8192, 8192)},
                                           {1, "small", FlatJpeg(8, 8, 1, 2, 3)}});
    K2DReader reader;
    reader.OpenBytes(bytes, "area.k2d");
    auto layers = std::make_unique<Layer2D[]>(sceneLayers);
    // Collects the slots that DecodeSceneLayers reports through its callback. Slot 0 counts as
    // loaded although its stream ends long before the announced picture does.
    std::vector<int> loaded;
    testing::internal::CaptureStderr();
    DecodeSceneLayers(reader, "area.k2d", std::span<Layer2D, sceneLayers>(layers.get(), sceneLayers),
                      [&](int slot) { loaded.push_back(slot); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, std::vector<int>{0});
    EXPECT_EQ(layers[0].imageWidth, 8192);
    EXPECT_EQ(layers[1].ownsPixels, 0);
    EXPECT_EQ(layers[2].ownsPixels, 0);
    EXPECT_NE(err.find("60000 x 60000 pixels is too large"), std::string::npos) << err;
    EXPECT_NE(err.find("area.k2d: picture \"small\" would take the file's pictures beyond 64 Mpixel; skipped\n"),
              std::string::npos)
        << err;
}

TEST(Layer2D, SizeIsTruncatedFrom32BitFloatScale)
{
    Layer2D layer;
    layer.imageWidth = 256;
    layer.imageHeight = 256;
    layer.SetScreenSize(800, 600);
    // 400 / 256 = 1.5625 and 200 / 256 = 0.78125 are exact in a 32-bit float, so truncating the
    // scaled size loses nothing here.
    layer.SetSize(400, 200);
    EXPECT_FLOAT_EQ(layer.scaleX, 1.5625f);
    EXPECT_EQ(layer.drawnWidth, 400);
    EXPECT_EQ(layer.drawnHeight, 200);
    EXPECT_EQ(layer.Corners()[1].y, 600 - 100 - 200);  // default position (100, 100)
}

TEST_F(Scene2DTest, RunningDistortionIsUploadedAgainEveryDrawOnly256Pictures)
{
    // Gradients, because moving the pixels of a flat picture would not change the frame. Only the
    // first has the 256 x 256 size the distortion needs.
    std::vector<K2DRecord> records = {{0, "swirl", GradientJpeg(256, 256)}, {1, "small", GradientJpeg(64, 64)}};
    std::string path = TempPath("swirl.k2d");
    ASSERT_TRUE(SaveK2D(path.c_str(), records));
    Scene2D scene;
    // Window, picture and layer are all 256 x 256, so one frame pixel shows one picture pixel; the
    // comparison at the end depends on it.
    scene.Init(256, 256, 16);
    scene.Load(path.c_str());
    // Only the picture the distortion can run on keeps its decoded copy; the texture holds the other.
    EXPECT_NE(scene.Layer(0).Pixels(), nullptr);
    EXPECT_EQ(scene.Layer(1).Pixels(), nullptr);
    EXPECT_EQ(scene.Layer(1).ownsPixels, 1);
    scene.SetOpacity(1.0f, 0);
    scene.Layer(0).brightness = 1.0f;
    scene.SetSize(256, 256, 0);
    scene.SetPosition(0, 0, 0, 0);
    scene.Layer(1).visible = 0;
    UseFrame(256, 256);
    glDisable(GL_DEPTH_TEST);
    scene.Draw();
    auto still = Frame();

    scene.StartEffect(1);  // 64 × 64: the distortion does not start
    EXPECT_EQ(scene.Layer(1).effectRunning, 0);
    scene.StartEffect(0);
    EXPECT_EQ(scene.Layer(0).effectRunning, 1);
    // StepEffects() rewrites the decoded copy in memory, and the next Draw() has to upload it
    // before the frame can change.
    scene.StepEffects();
    UseFrame(256, 256);
    glDisable(GL_DEPTH_TEST);
    scene.Draw();
    auto swirled = Frame();
    EXPECT_NE(swirled, still);
    // The frame shows the rewritten pixels.
    const uint8_t* p = scene.Layer(0).Pixels();
    ExpectRgb(Pixel(128, 128), p[(128 * 256 + 128) * 3], p[(128 * 256 + 128) * 3 + 1], p[(128 * 256 + 128) * 3 + 2], 6);
}
