#pragma once
// The setup dialog's logic, apart from any window: which controls show
// checked, what each command does to the options, and how the dialog ends.
// The view (KGL_SetupDialogView) draws these states and sends the commands.
#include "run/KGL_DisplayOptions.h"

#include <cstdint>
#include <string>
#include <vector>

enum SetupDialogId : int {
    kIdGo = 1,
    kIdBackToReality = 2,
    kId800x600 = 1002,
    kId640x400 = 1003,
    kId320x200 = 1004,
    kIdInAWindow = 1006,
    kIdHelp = 1007,
    kIdUseSound = 1008,
    kId1024x768 = 1009,
    kId512x384 = 1010,
    kId400x300 = 1011,
    kId24Bits = 1012,
    kId16Bits = 1013,
    kIdMotionBlur = 1014,
    kIdShowLoop = 1015,
    kId32Bits = 1016,
    kIdHelpOk = 1100,  // "OK" of the Help box
    kIdFirstScreen = 1200,  // the screen choice's radio buttons: screen i is kIdFirstScreen + i
};

enum class DialogMessage { InitDialog, Command };

constexpr int kDialogOpen = -1;  // result while the dialog is still up

struct SetupDialog {
    static constexpr int kFirstControl = 1000;
    static constexpr int kControlSlots = 17;

    bool checked[kControlSlots] = {};
    int result = kDialogOpen;  // 1 after "GO !", 0 after "Back to Reality"
    bool helpOpen = false;     // the Help box is up: it takes the keys, the controls behind it wait
    int screens = 1;           // the display's screens; with more than one the dialog offers the choice
    int32_t screenChosen = 0;  // the screen whose button shows checked

    bool IsChecked(int id) const;
    void SetChecked(int id, bool on);
    // Every control is enabled and visible except "Motion Blur", which stays hidden.
    static bool IsVisible(int id) { return id != kIdMotionBlur; }
};

// The dialog procedure: InitDialog shows the options as they stand (keeping `screens`, which
// the caller sets first); Command handles the low 16 bits of wParam, a screen's button only
// when there is more than one screen. Returns true when it handled the message.
bool SetupDialogProc(SetupDialog& dialog, DisplayOptions& options, DialogMessage message, uint32_t wParam);

// The keys and requests the dialog window answers: Enter is "GO !", Escape "Back to Reality";
// with the Help box up both only close it. Closing the window (or a quit request) always ends
// the dialog as "Back to Reality".
enum class DialogKey { Enter, Escape, Close };
void SetupDialogKey(SetupDialog& dialog, DisplayOptions& options, DialogKey key);

// The dialog's controls as the view lays them out (dialog units of the template).
struct DialogControlLayout {
    int id;  // 0 for group boxes, the picture and the notice
    enum Kind { PushButton, DefaultButton, Radio, CheckBox, GroupBox, Picture, Notice } kind;
    const char* caption;
    int x, y, width, height;
};
extern const DialogControlLayout kSetupDialogLayout[];
extern const int kSetupDialogControlCount;
constexpr int kSetupDialogWidth = 294;   // dialog units
constexpr int kSetupDialogHeight = 217;  // dialog units

// The dialog's controls for a display with these screens (one caption each, kept alive by the
// caller): on one screen (or none) kSetupDialogLayout itself; on more, a "Screen" group of one
// radio button each below the resolutions and depths, the buttons and the notice moved down.
std::vector<DialogControlLayout> SetupDialogLayout(const std::vector<std::string>& screenCaptions);
// The dialog's height in dialog units with that many screens.
int SetupDialogHeight(int screens);
// A screen's button: its number, its name and its size ("1: HDMI-1 1920x1080"), a long name cut.
std::string ScreenCaption(int screen, const std::string& name, int width, int height);

extern const char* const kHelpText;
extern const char* const kHelpCaption;
extern const char* const kDialogNotice;
