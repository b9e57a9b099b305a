#pragma once
// The start-up choices: set to their defaults, changed by the command line and
// the setup dialog, then read by the display and handed to the engine.
#include <cstdint>
#include <string>

constexpr int kResolutionChoices = 6;
constexpr int kCustomResolution = -1;  // a --resolution size that no dialog button names
constexpr int32_t kFirstScreen = 0;
constexpr int32_t kMostScreens = 64;    // --display takes screens 0 to 63

struct DisplayOptions {
    int32_t resolutionChoice = 0;  // 0..5, a row of the resolution table, or kCustomResolution
    int32_t screenWidth = 800;
    int32_t screenHeight = 600;
    int32_t colorDepth = 32;  // 16, 24 or 32
    uint8_t fullScreen = 1;
    uint8_t useSound = 1;
    uint8_t motionBlur = 0;
    uint8_t showLoop = 0;
    int32_t screen = kFirstScreen;  // the screen (from 0) of the fullscreen window and of the window
    bool screenAsked = false;       // --display named it
};

struct Resolution {
    int32_t width;
    int32_t height;
};

// The size a resolution choice selects; "640x400" selects 640 x 480.
Resolution ResolutionOfChoice(int32_t choice);
// The table row of a size, or kCustomResolution when no row has it.
int32_t ChoiceOfResolution(int32_t width, int32_t height);
// Sets screenWidth and screenHeight from resolutionChoice; a custom choice keeps the size it has.
void ApplyResolutionChoice(DisplayOptions& options);

// The screen a run shows on among `count` screens: the asked one when there is such a screen,
// else the display's own (`ownScreen`, or the first when that is not among them) when none was
// asked; empty error when the choice holds, else the line that says why it does not
// ("--display 2: there are 2 screens, 0 to 1").
int32_t ChooseScreen(int32_t asked, bool screenAsked, int32_t count, std::string& error,
                     int32_t ownScreen = kFirstScreen);

// The options of this run (globals of the program).
extern DisplayOptions displayOptions;
