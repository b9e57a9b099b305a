#include "run/KGL_DisplayOptions.h"

DisplayOptions displayOptions;

namespace {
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

void ApplyResolutionChoice(DisplayOptions& options)
{
    if (options.resolutionChoice < 0 || options.resolutionChoice >= kResolutionChoices)
        return;
    Resolution size = ResolutionOfChoice(options.resolutionChoice);
    options.screenWidth = size.width;
    options.screenHeight = size.height;
}
