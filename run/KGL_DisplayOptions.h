#pragma once
// The start-up choices: set to their defaults, changed by the command line and
// the setup dialog, then read by the display and handed to the engine.
#include <cstdint>

constexpr int kResolutionChoices = 6;
constexpr int kCustomResolution = -1;  // a --resolution size that no dialog button names

struct DisplayOptions {
    int32_t resolutionChoice = 0;  // 0..5, a row of the resolution table, or kCustomResolution
    int32_t screenWidth = 800;
    int32_t screenHeight = 600;
    int32_t colorDepth = 32;  // 16, 24 or 32
    uint8_t fullScreen = 1;
    uint8_t useSound = 1;
    uint8_t motionBlur = 0;
    uint8_t showLoop = 0;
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

// The options of this run (globals of the program).
extern DisplayOptions displayOptions;
