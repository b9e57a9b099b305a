/*
 * Holds the setup dialog's texts, control positions and behaviour without touching a window.
 * SetupDialogProc fills the dialog from the options and then applies commands, while
 * SetupDialogKey turns keys and closing into those same commands. Each command changes the
 * dialog's marks and the options together, at once, so leaving by "Back to Reality" does not undo
 * earlier choices. The dialog is over as soon as result is no longer kDialogOpen.
 */
#include "app/KGL_SetupDialog.h"

const char* const kHelpText =
    "KAPLO Realtime 3D accelerated Engine\n"
    "OpenGL 1.1 scenes, pictures and particles in step with the music.\n"
    "\n"
    "Questions and reports: the kaplo project's issue tracker.\n"
    "Press Escape at any time to leave the show.";
// The view also uses this text as the popup's name in ImGui and as the window title while the Help
// box is up.
const char* const kHelpCaption = "kaplo - Linux edition 1.0";
const char* const kDialogNotice = "Lights off, sound up. Escape leaves the show at any time.";

// The resolutions in two columns whose rows line up, the depths in one column at the left
// of their group, every button clear of its group's border.
const DialogControlLayout kSetupDialogLayout[] = {
    {kIdGo, DialogControlLayout::DefaultButton, "GO !", 24, 176, 65, 14},
    {kIdHelp, DialogControlLayout::PushButton, "Help???", 119, 176, 52, 14},
    {kIdBackToReality, DialogControlLayout::PushButton, "Back to Reality", 199, 176, 68, 14},
    {kId32Bits, DialogControlLayout::Radio, "32 bits", 148, 126, 46, 10},
    {kId24Bits, DialogControlLayout::Radio, "24 bits", 148, 140, 46, 10},
    {kId16Bits, DialogControlLayout::Radio, "16 bits", 148, 154, 46, 10},
    {kId800x600, DialogControlLayout::Radio, "800x600", 12, 140, 54, 10},
    {kId640x400, DialogControlLayout::Radio, "640x400", 12, 154, 54, 10},
    {kId1024x768, DialogControlLayout::Radio, "1024x768", 12, 126, 58, 10},
    {kId512x384, DialogControlLayout::Radio, "512x384", 76, 126, 54, 10},
    {kId400x300, DialogControlLayout::Radio, "400x300", 76, 140, 54, 10},
    {kId320x200, DialogControlLayout::Radio, "320x200", 76, 154, 54, 10},
    {kIdShowLoop, DialogControlLayout::CheckBox, "Show Loop", 214, 140, 66, 10},
    {kIdUseSound, DialogControlLayout::CheckBox, "Use Sound", 214, 154, 66, 10},
    {kIdInAWindow, DialogControlLayout::CheckBox, "In a Window", 214, 126, 72, 10},
    {kIdMotionBlur, DialogControlLayout::CheckBox, "Motion Blur", 214, 112, 72, 10},
    {0, DialogControlLayout::GroupBox, "Select Resolution", 7, 113, 131, 55},
    {0, DialogControlLayout::GroupBox, "Color Depth", 143, 113, 62, 55},
    {0, DialogControlLayout::Picture, "", 7, 6, 280, 102},
    {0, DialogControlLayout::Notice, kDialogNotice, 7, 200, 280, 10},
};
const int kSetupDialogControlCount = sizeof(kSetupDialogLayout) / sizeof(kSetupDialogLayout[0]);

namespace {
// The screen group: below the resolutions and depths, a button a row.
constexpr int kScreenGroupY = 172;
// From x = 14 a button reaches 272, inside the group, which spans 7 to 287.
constexpr int kScreenButtonWidth = 258;
// The buttons are 10 units high, which leaves 2 between rows.
constexpr int kScreenRowHeight = 12;
constexpr int kScreenNameLength = 20;  // characters of a screen's name shown in full

// The first button starts 12 below the group's top and the last ends 4 above its bottom. Two
// screens give 14 + 2 * 12 = 38.
int ScreenGroupHeight(int screens)
{
    return 14 + screens * kScreenRowHeight;
}

// How far the screen group moves what lies below it.
int ScreenGroupShift(int screens)
{
    // The 4 keeps the gap as it was: with two screens the group ends at 172 + 38 = 210 and "GO !"
    // moves from 176 to 218, again 8 below the group above it.
    return screens > 1 ? ScreenGroupHeight(screens) + 4 : 0;
}
} // namespace

int SetupDialogHeight(int screens)
{
    // Grows by the same shift as the controls, so the margin under the notice stays; two screens
    // give 217 + 42 = 259.
    return kSetupDialogHeight + ScreenGroupShift(screens);
}

// Works on a copy of the fixed table. The added buttons point at the characters of screenCaptions,
// so those strings must neither change nor go away while the layout is in use.
std::vector<DialogControlLayout> SetupDialogLayout(const std::vector<std::string>& screenCaptions)
{
    std::vector<DialogControlLayout> layout(kSetupDialogLayout, kSetupDialogLayout + kSetupDialogControlCount);
    const int screens = static_cast<int>(screenCaptions.size());
    if (screens <= 1)
        return layout;
    const int shift = ScreenGroupShift(screens);
    // Only the three push buttons and the notice lie below kScreenGroupY; the resolution and depth
    // groups end at 168 and stay put.
    for (DialogControlLayout& c : layout)
        if (c.y > kScreenGroupY)
            c.y += shift;
    layout.push_back({0, DialogControlLayout::GroupBox, "Screen", 7, kScreenGroupY, 280, ScreenGroupHeight(screens)});
    for (int i = 0; i < screens && i < kMostScreens; ++i)
        layout.push_back({kIdFirstScreen + i, DialogControlLayout::Radio, screenCaptions[static_cast<size_t>(i)].c_str(),
                          14, kScreenGroupY + 12 + i * kScreenRowHeight, kScreenButtonWidth, 10});
    return layout;
}

std::string ScreenCaption(int screen, const std::string& name, int width, int height)
{
    // A cut name keeps 17 characters and gets "...", so it is 20 long like the longest uncut one.
    // Without a name the caption is just number and size, as in "1: 1920x1080".
    std::string shown = name.size() > kScreenNameLength ? name.substr(0, kScreenNameLength - 3) + "..." : name;
    std::string caption = std::to_string(screen) + ":";
    if (!shown.empty())
        caption += " " + shown;
    return caption + " " + std::to_string(width) + "x" + std::to_string(height);
}

namespace {
// Button ids in the order of the resolution table.
constexpr int kResolutionIds[kResolutionChoices] = {kId800x600, kId640x400, kId320x200,
                                                    kId1024x768, kId512x384, kId400x300};
constexpr int kDepthIds[] = {kId32Bits, kId24Bits, kId16Bits};

// Turns a button's id into the value kept in options.resolutionChoice: the 1024x768 button gives
// 3. The order of kResolutionIds therefore carries meaning and cannot be changed alone.
int ResolutionRow(int id)
{
    for (int row = 0; row < kResolutionChoices; ++row)
        if (kResolutionIds[row] == id)
            return row;
    return -1;
}

// Gives 0 for an id that is no depth button, which HandleCommand uses as its test.
int DepthOfButton(int id)
{
    switch (id) {
    case kId32Bits:
        return 32;
    case kId24Bits:
        return 24;
    case kId16Bits:
        return 16;
    default:
        return 0;
    }
}

// Resolutions and depths are two radio groups: checking one button clears
// only the other buttons of its own group.
void CheckResolution(SetupDialog& dialog, int32_t choice)
{
    // A choice outside the table leaves all six buttons unchecked.
    for (int row = 0; row < kResolutionChoices; ++row)
        dialog.SetChecked(kResolutionIds[row], row == choice);
}

void CheckDepth(SetupDialog& dialog, int depth)
{
    for (int id : kDepthIds)
        dialog.SetChecked(id, DepthOfButton(id) == depth);
}

// Screen i's row of the screen choice, or -1 when the id is no screen's button of this display.
int ScreenRow(const SetupDialog& dialog, int id)
{
    const int row = id - kIdFirstScreen;
    // Limited both by the screens present and by kMostScreens, the number of ids set aside for
    // them.
    return dialog.screens > 1 && row >= 0 && row < dialog.screens && row < kMostScreens ? row : -1;
}

void InitDialog(SetupDialog& dialog, const DisplayOptions& options)
{
    // The reset below would put screens back to 1, and with it every screen button would be
    // ignored, so the caller's count is carried across.
    const int screens = dialog.screens;
    dialog = SetupDialog{};
    dialog.screens = screens;
    dialog.screenChosen = options.screen;
    CheckResolution(dialog, options.resolutionChoice);
    CheckDepth(dialog, options.colorDepth);
    // This box means the opposite of its flag: it is checked when fullScreen is 0.
    dialog.SetChecked(kIdInAWindow, !options.fullScreen);
    dialog.SetChecked(kIdUseSound, options.useSound);
    dialog.SetChecked(kIdMotionBlur, options.motionBlur);
    dialog.SetChecked(kIdShowLoop, options.showLoop);
}

// Any nonzero flag counts as set, and the result is exactly 0 or 1.
uint8_t Flipped(uint8_t flag)
{
    return flag ? 0 : 1;
}

// An automatic check box flips its own mark; the flag flips with it on every command.
void FlipSwitch(SetupDialog& dialog, int id, uint8_t& flag)
{
    // Flag and mark are flipped separately, not copied from one another. That lets "In a Window"
    // share this code: InitDialog sets it opposite to fullScreen and each flip keeps it so.
    flag = Flipped(flag);
    dialog.SetChecked(id, !dialog.IsChecked(id));
}

// Applies one command and returns whether it was answered. The helpers tell by their return value
// whether an id belongs to their group; what none of them claims goes on to the switch.
bool HandleCommand(SetupDialog& dialog, DisplayOptions& options, int id)
{
    if (dialog.helpOpen) {  // the box is modal: only its own "OK" is answered
        if (id != kIdHelpOk)
            return false;
        dialog.helpOpen = false;
        return true;
    }
    if (id == kIdGo || id == kIdBackToReality) {
        dialog.result = id == kIdGo ? 1 : 0;
        return true;
    }
    // Row 0 is a real resolution, so the test is for 0 or more; for depths below, 0 means no
    // match.
    if (int row = ResolutionRow(id); row >= 0) {
        CheckResolution(dialog, row);
        options.resolutionChoice = row;
        return true;
    }
    if (int screen = ScreenRow(dialog, id); screen >= 0) {
        // Only one number is stored, so the former screen's button loses its mark without being
        // cleared.
        dialog.screenChosen = screen;
        options.screen = screen;
        return true;
    }
    if (int depth = DepthOfButton(id); depth != 0) {
        CheckDepth(dialog, depth);
        options.colorDepth = depth;
        return true;
    }
    switch (id) {
    case kIdInAWindow:
        FlipSwitch(dialog, id, options.fullScreen);
        return true;
    case kIdUseSound:
        FlipSwitch(dialog, id, options.useSound);
        return true;
    case kIdMotionBlur:
        FlipSwitch(dialog, id, options.motionBlur);
        return true;
    case kIdShowLoop:
        FlipSwitch(dialog, id, options.showLoop);
        return true;
    case kIdHelp:
        dialog.helpOpen = true;
        return true;
    default:
        return false;
    }
}
} // namespace

bool SetupDialog::IsChecked(int id) const
{
    // Screen buttons lie outside the checked array, which covers ids 1000 to 1016; their mark
    // follows from screenChosen.
    if (id >= kIdFirstScreen && id < kIdFirstScreen + kMostScreens)
        return id - kIdFirstScreen == screenChosen;
    int slot = id - kFirstControl;
    return slot >= 0 && slot < kControlSlots && checked[slot];
}

// Ids outside the array are ignored, screen buttons among them: those change through screenChosen.
void SetupDialog::SetChecked(int id, bool on)
{
    int slot = id - kFirstControl;
    if (slot >= 0 && slot < kControlSlots)
        checked[slot] = on;
}

bool SetupDialogProc(SetupDialog& dialog, DisplayOptions& options, DialogMessage message, uint32_t wParam)
{
    switch (message) {
    case DialogMessage::InitDialog:
        InitDialog(dialog, options);
        return false;
    case DialogMessage::Command:
        // The upper half of wParam is dropped: 0x000103EF gives 0x03EF, which is 1007, the Help
        // button.
        return HandleCommand(dialog, options, static_cast<int>(wParam & 0xFFFFu));
    }
    return false;
}

void SetupDialogKey(SetupDialog& dialog, DisplayOptions& options, DialogKey key)
{
    if (key == DialogKey::Close) {
        // The Help box is put away first, because HandleCommand refuses everything but its "OK"
        // while it is up, and closing must end the dialog.
        dialog.helpOpen = false;
        HandleCommand(dialog, options, kIdBackToReality);
    } else if (dialog.helpOpen) {
        HandleCommand(dialog, options, kIdHelpOk);
    } else {
        HandleCommand(dialog, options, key == DialogKey::Enter ? kIdGo : kIdBackToReality);
    }
}
