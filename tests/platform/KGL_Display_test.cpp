/*
 * Checks FitKeepingAspect, which scales a frame to the largest rectangle of the same shape inside
 * a window and centres it, against a table of expected results.
 */
#include "platform/KGL_Display.h"

#include <gtest/gtest.h>

TEST(Display, FitKeepingAspectCentresTheLargestFittingRectangle)
{
    struct Case {
        int fw, fh, ww, wh;
        PresentRect expected;
    };
    // For 800 x 600 in 1920 x 1080 the height limits the scale to 1.8, giving 1440 x 1080, and the
    // 480 spare columns are halved to x = 240. A side of 0 gives an empty rectangle at the origin.
    const Case cases[] = {
        {800, 600, 800, 600, {0, 0, 800, 600}},        // same size
        {800, 600, 1920, 1080, {240, 0, 1440, 1080}},  // bars left and right
        {800, 600, 1024, 1024, {0, 128, 1024, 768}},   // bars top and bottom
        {320, 200, 1280, 800, {0, 0, 1280, 800}},      // exact multiple
        {640, 480, 1366, 768, {171, 0, 1024, 768}},    // odd margin, rounded down
        {16, 16, 1000, 10, {495, 0, 10, 10}},
        {800, 600, 0, 600, {0, 0, 0, 0}},              // a window with no area
        {0, 600, 800, 600, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PresentRect r = FitKeepingAspect(c.fw, c.fh, c.ww, c.wh);
        EXPECT_EQ(r.x, c.expected.x) << c.fw << "x" << c.fh << " in " << c.ww << "x" << c.wh;
        EXPECT_EQ(r.y, c.expected.y) << c.fw << "x" << c.fh << " in " << c.ww << "x" << c.wh;
        EXPECT_EQ(r.width, c.expected.width) << c.fw << "x" << c.fh << " in " << c.ww << "x" << c.wh;
        EXPECT_EQ(r.height, c.expected.height) << c.fw << "x" << c.fh << " in " << c.ww << "x" << c.wh;
    }
}
