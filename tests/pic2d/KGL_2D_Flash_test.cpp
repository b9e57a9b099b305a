/*
 * Checks the life of a full-screen flash and what it puts on the frame. Trigger starts a cycle
 * from idle; each Update then adds the fade-in step until alpha is above 1, and subtracts the
 * fade-out step until alpha is below 0 and the plane is idle again. The first tests follow alpha
 * alone, without drawing. The drawing tests paint a known background, bring alpha to a chosen
 * value with one Update and compare pixels: a flat plane is blended over the background, a picture
 * plane is added to it.
 */
#include "pic2d/KGL_2D_Flash.h"
#include "pic2d/KGL_K2DWriter.h"
#include "tests/pic2d/KGL_PicTestData.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
struct Phases {
    int rising = 0;
    int falling = 0;
};

// Counts the updates of one triggered cycle spent rising and falling.
Phases RunCycle(float fadeIn, float fadeOut)
{
    FlashOverlay plane;
    plane.SetScreen(64, 64);
    plane.SetColour(1, 1, 1, 1);
    plane.SetFadeOut(fadeOut);
    plane.SetFadeIn(fadeIn);
    plane.Trigger();
    Phases p;
    // The cap ends the loop when a step is too small ever to carry alpha past 1, so a broken fade
    // fails the test instead of hanging it.
    while (!plane.Falling() && p.rising < 100000) {
        plane.Update();
        ++p.rising;
    }
    while (!plane.Idle() && p.falling < 100000) {
        plane.Update();
        ++p.falling;
    }
    return p;
}

void ExpectRgb(Rgb got, int r, int g, int b, int tolerance = 3)
{
    EXPECT_NEAR(got.r, r, tolerance);
    EXPECT_NEAR(got.g, g, tolerance);
    EXPECT_NEAR(got.b, b, tolerance);
}
} // namespace

TEST(FlashOverlay, CycleLengthsFollowFloatAccumulation)
{
    struct Case {
        float fadeIn, fadeOut;
        int rising, falling, fallingTolerance;
    } cases[] = {{0.1f, 0.06f, 10, 17, 0}, {0.02f, 0.0009f, 51, 1130, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fadeIn);
        Phases p = RunCycle(c.fadeIn, c.fadeOut);
        EXPECT_EQ(p.rising, c.rising);
        // The fall ends on the update that takes alpha below 0; it counts as the last falling update.
        EXPECT_NEAR(p.falling, c.falling, c.fallingTolerance);
    }
}

TEST(FlashOverlay, TriggerDuringACycleIsIgnoredAndRestartsAfterIt)
{
    FlashOverlay plane;
    plane.SetScreen(64, 64);
    plane.SetColour(1, 1, 1, 1);
    plane.SetFadeIn(0.5f);
    plane.SetFadeOut(0.5f);
    plane.Trigger();
    plane.Update();
    plane.Update();
    // Alpha starts from 0 even though the colour's fourth value is 1. Exactly 1.0 does not end the
    // rise, so the next update still adds 0.5.
    EXPECT_FLOAT_EQ(plane.Alpha(), 1.0f);
    plane.Trigger();  // ignored: the cycle goes on
    plane.Update();
    EXPECT_FLOAT_EQ(plane.Alpha(), 1.5f);
    EXPECT_TRUE(plane.Falling());
    // 1.5 falls to 1.0, 0.5 and 0.0, which is not yet below 0; the fourth update goes under and
    // leaves alpha at 0.
    for (int i = 0; i < 4; ++i)
        plane.Update();
    EXPECT_TRUE(plane.Idle());
    EXPECT_FLOAT_EQ(plane.Alpha(), 0.0f);
    plane.Trigger();
    plane.Update();
    EXPECT_FLOAT_EQ(plane.Alpha(), 0.5f);
    // A zero fall never ends the peak.
    plane.SetColour(1, 1, 1, 1);
    plane.SetFadeIn(0.6f);
    plane.SetFadeOut(0.0f);
    plane.Trigger();
    for (int i = 0; i < 50; ++i)
        plane.Update();
    // The half-finished rise at 0.5 must have been dropped: 0.6 + 0.6 = 1.2, whereas going on from
    // 0.5 would have stopped at 1.1.
    EXPECT_FLOAT_EQ(plane.Alpha(), 1.2f);
}

class FlashOverlayDraw : public GLTest {
protected:
    void SetUp() override
    {
        UseFrame(64, 48);
        glDisable(GL_DEPTH_TEST);
        // Three different channel values, none 0 or 255, let the tests tell blending, adding and
        // untouched pixels apart.
        glClearColor(40 / 255.0f, 80 / 255.0f, 120 / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
    }
};

TEST_F(FlashOverlayDraw, IdlePlanesChangeNothing)
{
    // A picture whose quadrants differ, so a picture plane would show if drawn with any strength.
    std::string path = TempPath("idle.k2d");
    ASSERT_TRUE(SaveK2D(path.c_str(), {{0, "p", FlatJpeg(16, 16, 255, 255, 255)}}));
    FlashOverlay flat, picture;
    for (FlashOverlay* plane : {&flat, &picture}) {
        plane->SetScreen(64, 48);
        plane->SetColour(1, 1, 1, 0);
    }
    picture.LoadPicture(path.c_str());
    ASSERT_TRUE(picture.HasPicture());
    // Taken after the picture is loaded, so the comparison covers just Update and Draw of planes
    // that were never triggered.
    auto before = Frame();
    flat.Update();
    flat.Draw();
    picture.Update();
    picture.Draw();
    EXPECT_EQ(Frame(), before);
}

TEST_F(FlashOverlayDraw, FlatPlaneBlendsTowardsItsColour)
{
    FlashOverlay plane;
    plane.SetScreen(64, 48);
    plane.SetColour(1, 1, 1, 0);
    plane.SetFadeIn(0.5f);
    plane.Trigger();
    plane.Update();  // alpha 0.5
    plane.Draw();
    ExpectRgb(Pixel(5, 5), (40 + 255) / 2, (80 + 255) / 2, (120 + 255) / 2);
    // The opposite corner shows that the plane covers the whole 64 x 48 frame.
    ExpectRgb(Pixel(63, 47), (40 + 255) / 2, (80 + 255) / 2, (120 + 255) / 2);
}

TEST_F(FlashOverlayDraw, PicturePlaneIsTurnedBy180DegreesAndAdded)
{
    // Top-left quadrant red, everything else black.
    std::vector<uint8_t> rgb(32 * 32 * 3, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            rgb[(y * 32 + x) * 3] = 255;
    std::string path = TempPath("turned.k2d");
    ASSERT_TRUE(SaveK2D(path.c_str(), {{0, "p", EncodeJpeg(rgb.data(), 32, 32, 3, 100)},
                                       {1, "second", FlatJpeg(32, 32, 0, 255, 0)}}));
    FlashOverlay plane;
    plane.SetScreen(64, 48);
    plane.SetColour(1, 1, 1, 0);
    // One update gives exactly 1.0, so the picture is drawn at full strength while still rising.
    plane.SetFadeIn(1.0f);
    plane.LoadPicture(path.c_str());
    plane.Trigger();
    plane.Update();  // alpha 1.0
    plane.Draw();
    // The picture's top-left quadrant lands bottom-right, added to the background.
    ExpectRgb(Pixel(56, 42), 255, 80, 120, 6);
    // Black picture areas leave the background as it was; blending at alpha 1 would have turned
    // them black.
    ExpectRgb(Pixel(8, 6), 40, 80, 120, 6);
    ExpectRgb(Pixel(56, 6), 40, 80, 120, 6);
    // Only the first record was read: no green anywhere.
    ExpectRgb(Pixel(8, 42), 40, 80, 120, 6);
}

TEST_F(FlashOverlayDraw, MissingPictureLeavesAFlatPlane)
{
    FlashOverlay plane;
    plane.SetScreen(64, 48);
    plane.SetColour(0, 0, 0, 0);
    testing::internal::CaptureStderr();
    plane.LoadPicture(TempPath("no-over.k2d").c_str());
    // The whole message is compared, line end included, so any rewording breaks this test.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "K2D Loading ERROR: K2D Scene File Not Founde.\n");
    EXPECT_FALSE(plane.HasPicture());
    plane.SetFadeIn(1.0f);
    plane.Trigger();
    plane.Update();
    plane.Draw();
    // Black at alpha 1 replaces the background, which shows the flat blend; an added black would
    // have left 40, 80, 120.
    ExpectRgb(Pixel(30, 30), 0, 0, 0);
}
