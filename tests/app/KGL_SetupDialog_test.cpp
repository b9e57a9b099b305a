/*
 * Drives the setup dialog without a window: commands and keys go straight to SetupDialogProc and
 * SetupDialogKey, and the tests read back the dialog's checks and result and the DisplayOptions it
 * edits. A dialog must get its InitDialog message before any click, which the Dialog helper sees
 * to. A resolution click is checked first as a row number; ApplyResolutionChoice then turns that
 * into a width and height. The layout tests need no clicks: they compare positions in the fixed
 * kSetupDialogLayout table, or in the list SetupDialogLayout builds from screen captions.
 */
#include "app/KGL_SetupDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {
constexpr int kResolutionButtons[] = {kId800x600, kId640x400, kId320x200, kId1024x768, kId512x384, kId400x300};
// The order counts: the layout test pairs these entries with its three resolution rows, so 32 bits
// must share a line with 1024x768, 24 bits with 800x600 and 16 bits with 640x400.
constexpr int kDepthButtons[] = {kId32Bits, kId24Bits, kId16Bits};

// An opened dialog together with the options it edits. Both are held by value, so a test can copy
// either as a "before" picture and start every case afresh.
struct Dialog {
    SetupDialog dialog;
    DisplayOptions options;

    explicit Dialog(DisplayOptions start = {}, int screens = 1) : options(start)
    {
        // The screen count has to be in place before InitDialog arrives. That message is expected
        // to return false, while a command the dialog handles returns true.
        dialog.screens = screens;
        EXPECT_FALSE(SetupDialogProc(dialog, options, DialogMessage::InitDialog, 0));
    }
    // Returns whether the command was handled and asserts nothing, so tests of refused commands
    // can use it.
    bool Click(int id) { return SetupDialogProc(dialog, options, DialogMessage::Command, static_cast<uint32_t>(id)); }
    // Clicks in list order and expects each click to be handled. Braces pick this overload even
    // for a single id, so Click({kIdGo}) is checked while Click(id) is not.
    void Click(std::initializer_list<int> ids)
    {
        for (int id : ids)
            EXPECT_TRUE(Click(id)) << "command " << id;
    }
    // Returns all the checked ids rather than the first, so comparing with a one-element vector
    // proves both that the right button is on and that the others in its set are off.
    std::vector<int> CheckedOf(const int* ids, int count) const
    {
        std::vector<int> on;
        for (int i = 0; i < count; ++i)
            if (dialog.IsChecked(ids[i]))
                on.push_back(ids[i]);
        return on;
    }
    std::vector<int> CheckedResolutions() const { return CheckedOf(kResolutionButtons, 6); }
    std::vector<int> CheckedDepths() const { return CheckedOf(kDepthButtons, 3); }
};

// The screen field is left out of the comparison, which lets the screen test use this to show that
// picking a screen alters no other option.
bool SameOptions(const DisplayOptions& a, const DisplayOptions& b)
{
    return a.resolutionChoice == b.resolutionChoice && a.screenWidth == b.screenWidth &&
           a.screenHeight == b.screenHeight && a.colorDepth == b.colorDepth && a.fullScreen == b.fullScreen &&
           a.useSound == b.useSound && a.motionBlur == b.motionBlur && a.showLoop == b.showLoop;
}
} // namespace

TEST(SetupDialog, OpensWithTheDefaultsShownAndGoKeepsThem)
{
    Dialog d;
    EXPECT_EQ(d.dialog.result, kDialogOpen);
    EXPECT_EQ(d.CheckedResolutions(), std::vector<int>{kId800x600});
    EXPECT_EQ(d.CheckedDepths(), std::vector<int>{kId32Bits});
    EXPECT_TRUE(d.dialog.IsChecked(kIdUseSound));
    EXPECT_FALSE(d.dialog.IsChecked(kIdInAWindow));
    EXPECT_FALSE(d.dialog.IsChecked(kIdShowLoop));
    // Hidden does not mean dead: the switch test below still sends this box's command and expects
    // the flag to flip.
    EXPECT_FALSE(SetupDialog::IsVisible(kIdMotionBlur));
    EXPECT_TRUE(SetupDialog::IsVisible(kIdUseSound));

    d.Click({kIdGo});
    EXPECT_EQ(d.dialog.result, 1);
    // Width and height are read only after this call, which turns choice 0 into 800 by 600.
    ApplyResolutionChoice(d.options);
    EXPECT_EQ(d.options.screenWidth, 800);
    EXPECT_EQ(d.options.screenHeight, 600);
    EXPECT_EQ(d.options.colorDepth, 32);
    EXPECT_EQ(d.options.fullScreen, 1);
    EXPECT_EQ(d.options.useSound, 1);
    EXPECT_EQ(d.options.motionBlur, 0);
    EXPECT_EQ(d.options.showLoop, 0);
}

TEST(SetupDialog, OpensShowingTheOptionsItIsGiven)
{
    DisplayOptions start;
    // This value and the four after it all differ from the defaults, so a dialog that ignored the
    // options it was given would fail. Choice 4 is the 512x384 row.
    start.resolutionChoice = 4;
    start.colorDepth = 24;
    start.fullScreen = 0;
    start.useSound = 0;
    start.showLoop = 1;
    Dialog d(start);
    EXPECT_EQ(d.CheckedResolutions(), std::vector<int>{kId512x384});
    EXPECT_EQ(d.CheckedDepths(), std::vector<int>{kId24Bits});
    EXPECT_TRUE(d.dialog.IsChecked(kIdInAWindow));
    EXPECT_FALSE(d.dialog.IsChecked(kIdUseSound));
    EXPECT_TRUE(d.dialog.IsChecked(kIdShowLoop));

    start.resolutionChoice = kCustomResolution;  // a --resolution size no button names
    Dialog custom(start);
    // No row matches, so all six buttons stay off; the dialog must not fall back to showing
    // 800x600.
    EXPECT_TRUE(custom.CheckedResolutions().empty());
}

TEST(SetupDialog, EachResolutionButtonSelectsItsRowAndKeepsTheDepthShown)
{
    struct Case {
        int id;
        int32_t choice, width, height;
    };
    // The size comes from the row, not from the id's name: kId640x400 is choice 1 and gives 640 by
    // 480.
    const Case cases[] = {
        {kId800x600, 0, 800, 600},   {kId640x400, 1, 640, 480},  {kId320x200, 2, 320, 200},
        {kId1024x768, 3, 1024, 768}, {kId512x384, 4, 512, 384}, {kId400x300, 5, 400, 300},
    };
    for (const Case& c : cases) {
        Dialog d;
        // Another button is clicked first so that the case's own click has something to change.
        // Without it 800x600, the default, would pass even if its button did nothing. The detour
        // is 1024x768, or 400x300 when 1024x768 is itself the case.
        d.Click({kId1024x768 == c.id ? kId400x300 : kId1024x768, c.id});
        EXPECT_EQ(d.options.resolutionChoice, c.choice) << c.id;
        EXPECT_EQ(d.CheckedResolutions(), std::vector<int>{c.id});
        EXPECT_EQ(d.CheckedDepths(), std::vector<int>{kId32Bits});
        ApplyResolutionChoice(d.options);
        EXPECT_EQ(d.options.screenWidth, c.width) << c.id;
        EXPECT_EQ(d.options.screenHeight, c.height) << c.id;
    }
}

TEST(SetupDialog, EachDepthButtonSetsTheDepthAndKeepsTheResolutionShown)
{
    struct Case {
        int id;
        int32_t depth;
    };
    for (Case c : {Case{kId16Bits, 16}, Case{kId24Bits, 24}, Case{kId32Bits, 32}}) {
        Dialog d;
        // The resolution goes first, to show that it survives two depth clicks. The detour depth
        // keeps 32 bits, the default, from passing untested: it is 24 bits for the 16-bit case and
        // 16 bits for the other two.
        d.Click({kId1024x768, kId16Bits == c.id ? kId24Bits : kId16Bits, c.id});
        EXPECT_EQ(d.options.colorDepth, c.depth);
        EXPECT_EQ(d.CheckedDepths(), std::vector<int>{c.id});
        EXPECT_EQ(d.options.resolutionChoice, 3);
        EXPECT_EQ(d.CheckedResolutions(), std::vector<int>{kId1024x768});
    }
}

TEST(SetupDialog, DepthThenResolutionShowBothChoices)
{
    Dialog d;
    // The reverse of the order used in the depth test: here a resolution click must not put the
    // depth back to 32 bits.
    d.Click({kId16Bits, kId1024x768});
    EXPECT_EQ(d.options.colorDepth, 16);
    EXPECT_EQ(d.options.resolutionChoice, 3);
    EXPECT_EQ(d.CheckedResolutions(), std::vector<int>{kId1024x768});
    EXPECT_EQ(d.CheckedDepths(), std::vector<int>{kId16Bits});
}

TEST(SetupDialog, EachSwitchFlipsWithItsBoxAndTwiceRestores)
{
    struct Case {
        int id;
        // A pointer to member, so one loop can read a different flag of the options for each box.
        uint8_t DisplayOptions::*flag;
    };
    const Case cases[] = {{kIdInAWindow, &DisplayOptions::fullScreen},
                          {kIdUseSound, &DisplayOptions::useSound},
                          {kIdMotionBlur, &DisplayOptions::motionBlur},
                          {kIdShowLoop, &DisplayOptions::showLoop}};
    for (const Case& c : cases) {
        Dialog d;
        const DisplayOptions before = d.options;
        const bool boxBefore = d.dialog.IsChecked(c.id);
        d.Click({c.id});
        EXPECT_EQ(d.options.*c.flag, before.*c.flag ? 0 : 1) << c.id;
        // Only a change is asked for, not a match with the flag, because the window box runs
        // opposite to its flag: fullScreen goes from 1 to 0 as the box goes from off to on.
        EXPECT_NE(d.dialog.IsChecked(c.id), boxBefore) << c.id;
        d.Click({c.id});
        EXPECT_TRUE(SameOptions(d.options, before)) << c.id;
        EXPECT_EQ(d.dialog.IsChecked(c.id), boxBefore) << c.id;
    }
    // "In a Window" is the inverse of the full-screen flag.
    Dialog d;
    d.Click({kIdInAWindow});
    EXPECT_TRUE(d.dialog.IsChecked(kIdInAWindow));
    EXPECT_EQ(d.options.fullScreen, 0);
}

TEST(SetupDialog, HelpChangesNothingAndKeepsTheDialogOpen)
{
    Dialog d;
    d.Click({kId512x384, kId24Bits, kIdShowLoop});
    const DisplayOptions before = d.options;
    // A full copy taken before help opens. The loop below compares all its control slots, so a
    // stray check anywhere would show.
    const SetupDialog shown = d.dialog;
    d.Click({kIdHelp});
    EXPECT_TRUE(d.dialog.helpOpen);
    d.Click({kIdHelpOk});
    EXPECT_FALSE(d.dialog.helpOpen);
    EXPECT_TRUE(SameOptions(d.options, before));
    EXPECT_EQ(d.dialog.result, kDialogOpen);
    for (int slot = 0; slot < SetupDialog::kControlSlots; ++slot)
        EXPECT_EQ(d.dialog.checked[slot], shown.checked[slot]) << slot;
    // A search backwards from position 0 can match only at 0, so this tests that the help text
    // starts with the line.
    EXPECT_EQ(std::string(kHelpText).rfind("KAPLO Realtime 3D accelerated Engine\n", 0), 0u);
}

TEST(SetupDialog, GoAndBackEndTheDialogOnTheLowWordOfTheCommand)
{
    struct Case {
        uint32_t wParam;
        int result;
    };
    // Only the low 16 bits pick the command. (5u << 16) | 1u is 327681, whose low word is 1, so it
    // ends the dialog with 1 just as a plain 1 does.
    const Case cases[] = {{1, 1}, {2, 0}, {(5u << 16) | 1u, 1}, {(7u << 16) | 2u, 0}};
    for (const Case& c : cases) {
        Dialog d;
        EXPECT_TRUE(SetupDialogProc(d.dialog, d.options, DialogMessage::Command, c.wParam));
        EXPECT_EQ(d.dialog.result, c.result) << c.wParam;
    }
    Dialog d;
    // The high word is ignored for an ordinary button too, not just for the two commands that end
    // the dialog.
    EXPECT_TRUE(SetupDialogProc(d.dialog, d.options, DialogMessage::Command, (1u << 16) | kId320x200));
    EXPECT_EQ(d.options.resolutionChoice, 2);
}

TEST(SetupDialog, UnknownCommandsAreNotHandled)
{
    // 0 and 3 lie on either side of the ending commands 1 and 2. Each id gets a fresh dialog, so
    // one wrongly accepted command cannot affect the next case.
    for (int id : {0, 3, 1000, 1001, 1005, 1017, 2000}) {
        Dialog d;
        const DisplayOptions before = d.options;
        EXPECT_FALSE(d.Click(id)) << id;
        EXPECT_TRUE(SameOptions(d.options, before)) << id;
        EXPECT_EQ(d.dialog.result, kDialogOpen);
    }
}

TEST(SetupDialog, LayoutHasEveryCaptionOfTheTemplate)
{
    const char* captions[] = {"GO !",    "Help???", "Back to Reality", "32 bits",     "24 bits",
                              "16 bits", "800x600", "640x400",         "1024x768",    "512x384",
                              "400x300", "320x200", "Show Loop",       "Use Sound",   "In a Window",
                              "Motion Blur", "Select Resolution", "Color Depth"};
    for (const char* caption : captions) {
        bool found = false;
        for (int i = 0; i < kSetupDialogControlCount; ++i)
            found = found || std::string(kSetupDialogLayout[i].caption) == caption;
        EXPECT_TRUE(found) << caption;
    }
    // Hidden controls count as well. Ending exactly on the dialog's edge is allowed.
    for (int i = 0; i < kSetupDialogControlCount; ++i) {
        const DialogControlLayout& c = kSetupDialogLayout[i];
        EXPECT_LE(c.x + c.width, kSetupDialogWidth) << c.caption;
        EXPECT_LE(c.y + c.height, kSetupDialogHeight) << c.caption;
    }
}

TEST(SetupDialog, TheHelpBoxTakesEnterAndEscapeAndHoldsTheControlsBehindIt)
{
    for (DialogKey key : {DialogKey::Escape, DialogKey::Enter}) {
        Dialog d;
        d.Click({kIdHelp});
        const DisplayOptions before = d.options;
        // A click on a control behind the box is not answered.
        EXPECT_FALSE(d.Click(kIdBackToReality));
        EXPECT_FALSE(d.Click(kId16Bits));
        EXPECT_TRUE(SameOptions(d.options, before));
        // The first key press is used up by the help box; only the second reaches the dialog,
        // where Enter gives 1 and Escape 0.
        SetupDialogKey(d.dialog, d.options, key);  // closes the box, nothing more
        EXPECT_FALSE(d.dialog.helpOpen);
        EXPECT_EQ(d.dialog.result, kDialogOpen);
        SetupDialogKey(d.dialog, d.options, key);  // now the dialog's own meaning
        EXPECT_EQ(d.dialog.result, key == DialogKey::Enter ? 1 : 0);
    }
    Dialog d;
    d.Click({kIdHelp});
    // Close skips that two-step rule: one call ends the dialog with 0 although the help box is
    // open.
    SetupDialogKey(d.dialog, d.options, DialogKey::Close);  // closing the window (or a quit) ends it
    EXPECT_EQ(d.dialog.result, 0);
}

namespace {
// Finds a control of the fixed table by id. An unknown id records a failure and yields the first
// entry, so the caller still holds a valid reference and the test runs on.
const DialogControlLayout& Control(int id)
{
    for (int i = 0; i < kSetupDialogControlCount; ++i)
        if (kSetupDialogLayout[i].id == id)
            return kSetupDialogLayout[i];
    ADD_FAILURE() << "no control " << id;
    return kSetupDialogLayout[0];
}

// Looks up by caption, and checks the kind too so that another control with the same words cannot
// match.
const DialogControlLayout& Group(const char* caption)
{
    for (int i = 0; i < kSetupDialogControlCount; ++i)
        if (kSetupDialogLayout[i].kind == DialogControlLayout::GroupBox &&
            std::string(kSetupDialogLayout[i].caption) == caption)
            return kSetupDialogLayout[i];
    ADD_FAILURE() << "no group " << caption;
    return kSetupDialogLayout[0];
}
} // namespace

TEST(SetupDialogLayout, ResolutionRowsLineUpAndDepthsSitAtTheLeftOfTheirGroup)
{
    // Each pair shares one line, and each column shares one x, measured against the first pair.
    const int rows[3][2] = {{kId1024x768, kId512x384}, {kId800x600, kId400x300}, {kId640x400, kId320x200}};
    for (const auto& row : rows) {
        EXPECT_EQ(Control(row[0]).y, Control(row[1]).y) << Control(row[0]).caption;
        EXPECT_EQ(Control(row[0]).x, Control(rows[0][0]).x);
        EXPECT_EQ(Control(row[1]).x, Control(rows[0][1]).x);
    }
    const DialogControlLayout& resolution = Group("Select Resolution");
    const DialogControlLayout& depth = Group("Color Depth");
    // The gap between the resolution group's edge and its first column; the depth buttons must
    // keep the same gap in their own group.
    const int margin = Control(kId1024x768).x - resolution.x;
    for (int row = 0; row < 3; ++row) {
        const DialogControlLayout& button = Control(kDepthButtons[row]);
        EXPECT_EQ(button.x - depth.x, margin) << button.caption;
        EXPECT_EQ(button.y, Control(rows[row][0]).y) << button.caption;
    }
}

namespace {
// Looks through all kMostScreens slots, not just the screens the dialog has, so a check left
// beyond the last screen is caught too.
std::vector<int> CheckedScreens(const SetupDialog& dialog)
{
    std::vector<int> on;
    for (int screen = 0; screen < kMostScreens; ++screen)
        if (dialog.IsChecked(kIdFirstScreen + screen))
            on.push_back(screen);
    return on;
}
} // namespace

// With several screens the dialog opens on the screen it is given (--display's) and each screen's
// button picks that screen and shows it alone checked; it changes nothing else.
TEST(SetupDialog, EachScreensButtonPicksItsScreenAmongSeveral)
{
    DisplayOptions start;
    start.screen = 2;
    Dialog d(start, 3);
    EXPECT_EQ(CheckedScreens(d.dialog), std::vector<int>{2});
    // Starting from screen 2, each click moves to a different screen, both up and down. The last
    // one is 1, which Go must then keep.
    for (int screen : {0, 1, 2, 1}) {
        const DisplayOptions before = d.options;
        d.Click({kIdFirstScreen + screen});
        EXPECT_EQ(d.options.screen, screen);
        EXPECT_EQ(CheckedScreens(d.dialog), std::vector<int>{screen});
        EXPECT_TRUE(SameOptions(d.options, before)) << screen;
    }
    EXPECT_EQ(d.CheckedResolutions(), std::vector<int>{kId800x600});
    d.Click({kIdGo});
    EXPECT_EQ(d.dialog.result, 1);
    EXPECT_EQ(d.options.screen, 1);
}

// A screen the display does not have, or any screen on a display with one, is no command.
TEST(SetupDialog, AScreenThatIsNotThereIsNoCommand)
{
    struct Case {
        int screens;
        int id;
    };
    // With one screen even number 0 is refused. The others are the first id past two screens, the
    // id just below the range and the id just past the most screens.
    const Case cases[] = {{1, kIdFirstScreen}, {1, kIdFirstScreen + 1}, {2, kIdFirstScreen + 2},
                          {2, kIdFirstScreen - 1}, {3, kIdFirstScreen + kMostScreens}};
    for (const Case& c : cases) {
        Dialog d({}, c.screens);
        EXPECT_FALSE(d.Click(c.id)) << c.id << " of " << c.screens;
        EXPECT_EQ(d.options.screen, 0);
    }
}

// On one screen the dialog is the template's own; on several its screen group sits below the
// choices and above the buttons, which move down with the notice and the dialog's bottom.
TEST(SetupDialog, TheScreenGroupComesOnlyWithSeveralScreensAndPushesTheButtonsDown)
{
    // No captions and a single caption must both give the template unchanged, entry for entry in
    // the same order.
    for (const std::vector<std::string>& one : {std::vector<std::string>{}, std::vector<std::string>{"0: a 800x600"}}) {
        const std::vector<DialogControlLayout> layout = SetupDialogLayout(one);
        ASSERT_EQ(static_cast<int>(layout.size()), kSetupDialogControlCount);
        for (int i = 0; i < kSetupDialogControlCount; ++i) {
            EXPECT_EQ(layout[static_cast<size_t>(i)].y, kSetupDialogLayout[i].y) << kSetupDialogLayout[i].caption;
            EXPECT_STREQ(layout[static_cast<size_t>(i)].caption, kSetupDialogLayout[i].caption);
        }
        EXPECT_EQ(SetupDialogHeight(static_cast<int>(one.size())), kSetupDialogHeight);
    }
    for (int screens : {2, 3, 5}) {
        SCOPED_TRACE(screens);
        std::vector<std::string> captions;
        for (int i = 0; i < screens; ++i)
            captions.push_back(ScreenCaption(i, "out", 800, 600));
        const std::vector<DialogControlLayout> layout = SetupDialogLayout(captions);
        const DialogControlLayout* group = nullptr;
        int buttons = 0, radios = 0, lowestChoice = 0;
        // The group is found in a pass of its own, because the checks below need it wherever it
        // stands in the list. The pointer refers into layout, which must not change meanwhile.
        for (const DialogControlLayout& c : layout)
            if (c.kind == DialogControlLayout::GroupBox && std::string(c.caption) == "Screen")
                group = &c;
        ASSERT_NE(group, nullptr);
        const int height = SetupDialogHeight(screens);
        for (const DialogControlLayout& c : layout) {
            EXPECT_LE(c.y + c.height, height) << c.caption;
            // Screen buttons are told apart by id before kind is looked at; otherwise they would
            // count as choices and push lowestChoice below the group's top.
            if (c.id >= kIdFirstScreen) {
                ++radios;
                // Ten units at the top leave room for the group's caption; three at the bottom and
                // right keep clear of its border.
                EXPECT_GE(c.y, group->y + 10) << c.caption;
                EXPECT_LE(c.y + c.height, group->y + group->height - 3) << c.caption;
                EXPECT_LE(c.x + c.width, group->x + group->width - 3) << c.caption;
            } else if (c.kind == DialogControlLayout::PushButton || c.kind == DialogControlLayout::DefaultButton) {
                ++buttons;
                EXPECT_GE(c.y, group->y + group->height + 4) << c.caption;
            } else if (c.kind == DialogControlLayout::Radio || c.kind == DialogControlLayout::CheckBox) {
                lowestChoice = std::max(lowestChoice, c.y + c.height);
            }
        }
        EXPECT_EQ(radios, screens);
        EXPECT_EQ(buttons, 3);
        EXPECT_LE(lowestChoice + 4, group->y);
    }
}

TEST(SetupDialog, AScreensCaptionNamesItsNumberNameAndSize)
{
    EXPECT_EQ(ScreenCaption(1, "HDMI-1", 1920, 1080), "1: HDMI-1 1920x1080");
    // An empty name leaves out its space as well, so no double gap appears.
    EXPECT_EQ(ScreenCaption(0, "", 640, 480), "0: 640x480");
    // The long name is cut to its first 17 characters plus three dots, 20 in all; the number and
    // size are kept whole.
    EXPECT_EQ(ScreenCaption(12, "A very long monitor name indeed", 800, 600), "12: A very long monit... 800x600");
}
