// Which X screen a window for a screen has to be made on, from the screens as SDL lists them.
#include "platform/KGL_XScreens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// SDL makes a window on the X screen of the first screen whose bounds hold the window's centre;
// only where that is another X screen than the chosen screen's is a connection of its own needed.
TEST(XScreens, AScreenIsReachedAloneOnlyWhereTheFirstHoldingItsCentreIsOnAnotherXScreen)
{
    const std::vector<XScreenPlace> twoXScreens = {{0, 0, 0, 800, 600}, {1, 0, 0, 640, 480}};
    const std::vector<XScreenPlace> smallFirst = {{0, 0, 0, 640, 480}, {1, 0, 0, 1920, 1080}};
    const std::vector<XScreenPlace> primaryOnTheSecond = {{1, 0, 0, 1024, 768}, {0, 0, 0, 800, 600}};
    const std::vector<XScreenPlace> sideBySide = {{0, 0, 0, 800, 600}, {0, 800, 0, 1024, 768}};
    const std::vector<XScreenPlace> mixed = {{0, 0, 0, 800, 600}, {0, 800, 0, 800, 600}, {1, 0, 0, 800, 600}};
    struct Case {
        const char* what;
        const std::vector<XScreenPlace>& screens;
        int chosen;
        int connect;
    };
    const Case cases[] = {
        {"the first X screen's", twoXScreens, 0, -1},
        {"the second X screen's", twoXScreens, 1, 1},
        {"a second X screen whose centre the first does not hold", smallFirst, 1, -1},
        {"the first listed, the display's own", primaryOnTheSecond, 0, -1},
        {"the first X screen's behind the second's", primaryOnTheSecond, 1, 0},
        {"two outputs of one X screen", sideBySide, 1, -1},
        {"the other output of the first X screen", mixed, 1, -1},
        {"the second X screen beside two outputs", mixed, 2, 1},
        {"a screen not listed", twoXScreens, 2, -1},
        {"a negative screen", twoXScreens, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XScreenToConnect(c.screens, c.chosen), c.connect) << c.what;
    EXPECT_EQ(XScreenToConnect({}, 0), -1);
}

TEST(XScreens, TheDisplaysNameTakesTheXScreensNumber)
{
    const std::pair<const char*, const char*> cases[] = {
        {":1", ":1.1"},           {":1.0", ":1.1"},         {":12.3", ":12.1"},
        {"host:1.0", "host:1.1"}, {"unix:0", "unix:0.1"},   {"[::1]:2.0", "[::1]:2.1"},
        {"", ""},                 {"nocolon", ""},          {"host:", ""},
        {":x", ""},
    };
    for (const auto& [given, named] : cases)
        EXPECT_EQ(DisplayOnXScreen(given, 1), named) << given;
}
