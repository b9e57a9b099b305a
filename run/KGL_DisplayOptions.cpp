/*
 * Maps a resolution choice to a size and back through one table, and settles which screen a run
 * uses, reporting a bad request as text for the caller to print.
 */
#include "run/KGL_DisplayOptions.h"

DisplayOptions displayOptions;

namespace {
// The row number is the choice itself, so reordering rows changes what a choice selects; row 0 is
// also the fallback.
constexpr Resolution kResolutions[kResolutionChoices] = {
    {800, 600}, {640, 480}, {320, 200}, {1024, 768}, {512, 384}, {400, 300},
};
} // namespace

Resolution ResolutionOfChoice(int32_t choice)
{
    if (choice < 0 || choice >= kResolutionChoices)
        return kResolutions[0];
    return kResolutions[choice];
}

int32_t ChoiceOfResolution(int32_t width, int32_t height)
{
    for (int32_t i = 0; i < kResolutionChoices; ++i)
        if (kResolutions[i].width == width && kResolutions[i].height == height)
            return i;
    return kCustomResolution;
}

int32_t ChooseScreen(int32_t asked, bool screenAsked, int32_t count, std::string& error, int32_t ownScreen)
{
    error.clear();
    // An own screen out of range, such as -1, becomes screen 0 without an error.
    if (!screenAsked)
        return ownScreen >= 0 && ownScreen < count ? ownScreen : kFirstScreen;
    if (asked >= 0 && asked < count)
        return asked;
    const std::string which = "--display " + std::to_string(asked) + ": ";
    if (count <= 0)
        error = which + "no screen can be found";
    else if (count == 1)
        error = which + "there is one screen, 0";
    else
        error = which + "there are " + std::to_string(count) + " screens, 0 to " + std::to_string(count - 1);
    return kFirstScreen;
}

void ApplyResolutionChoice(DisplayOptions& options)
{
    // Tested here because ResolutionOfChoice turns -1 into row 0, which would overwrite a custom
    // size with 800 x 600.
    if (options.resolutionChoice < 0 || options.resolutionChoice >= kResolutionChoices)
        return;
    Resolution size = ResolutionOfChoice(options.resolutionChoice);
    options.screenWidth = size.width;
    options.screenHeight = size.height;
}
