/*
 * Checks that ShowLoadingPicture clears the frame, draws the two pictures of a K2D file side by
 * side and presents exactly once, with or without the file. The fixture first paints the frame
 * grey, so black pixels afterwards prove that the clear took place.
 */
#include "pic2d/KGL_K2DWriter.h"
#include "pic2d/KGL_LoadingScreen.h"
#include "tests/pic2d/KGL_PicTestData.h"
#include "tests/support/KGL_TestGL.h"

#include <gtest/gtest.h>

#include <string>

namespace {
class LoadingScreen : public GLTest {
protected:
    void SetUp() override
    {
        UseFrame(640, 480);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glClearColor(0.5f, 0.5f, 0.5f, 1);  // whatever was on screen before
        glClear(GL_COLOR_BUFFER_BIT);
        // The grey is already in the frame; the clear colour goes back to black for the code under
        // test.
        glClearColor(0, 0, 0, 0);
    }
};
} // namespace

TEST_F(LoadingScreen, TwoHalvesSideBySideInTheLowerHalf)
{
    std::string path = TempPath("load.k2d");
    ASSERT_TRUE(SaveK2D(path.c_str(), {{0, "left", FlatJpeg(64, 64, 200, 0, 0)},
                                       {1, "right", FlatJpeg(64, 64, 0, 0, 200)}}));
    Scene2D scene;
    int presented = 0;
    ShowLoadingPicture(scene, 640, 480, [&] { ++presented; }, path.c_str());
    EXPECT_EQ(presented, 1);
    // Each half is 320 × 160 with its top edge at y = 240 (from the top), at 70 % brightness.
    auto near = [](Rgb p, int r, int g, int b) {
        return std::abs(p.r - r) <= 4 && std::abs(p.g - g) <= 4 && std::abs(p.b - b) <= 4;
    };
    // The samples are the centres of both halves, then a point above them and one below their
    // lower edge at y = 400. The expected colour is 200 x 0.7 = 140.
    EXPECT_TRUE(near(Pixel(160, 320), 140, 0, 0));
    EXPECT_TRUE(near(Pixel(480, 320), 0, 0, 140));
    EXPECT_TRUE(near(Pixel(320, 100), 0, 0, 0));  // the rest of the screen is black
    EXPECT_TRUE(near(Pixel(160, 420), 0, 0, 0));
    EXPECT_EQ(scene.Layer(1).x, 320);
}

TEST_F(LoadingScreen, MissingFileStillClearsAndPresents)
{
    Scene2D scene;
    int presented = 0;
    testing::internal::CaptureStderr();
    ShowLoadingPicture(scene, 640, 480, [&] { ++presented; }, TempPath("no-load.k2d").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "K2D Loading ERROR: K2D Scene File Not Founde.\n");
    EXPECT_EQ(presented, 1);
    Rgb p = Pixel(320, 240);
    EXPECT_EQ(p.r + p.g + p.b, 0);
}
