/*
 * Converts between engine steps and video frames in whole numbers, so that neighbouring steps
 * share no frame and leave no gap.
 */
#include "export/KGL_ExportFrames.h"

#include "common/KGL_MusicFormat.h"

#include <algorithm>

int64_t ExportFrames(int64_t steps, int fps)
{
    if (steps <= 0 || fps <= 0)
        return 0;
    // The frames f with floor(f x 25 / fps) < steps, that is f x 25 < steps x fps.
    return (steps * fps + kStepsPerSecond - 1) / kStepsPerSecond;
}

int64_t StepsBeforeFrame(int64_t frame, int fps)
{
    return fps > 0 ? frame * kStepsPerSecond / fps : 0;
}

int FramesForStep(uint64_t step, int fps)
{
    if (step == 0 || fps <= 0)
        return 0;
    // At 60 frames a second, step 1 shows ceil(60 / 25) = 3 frames and step 2 shows 5 - 3 = 2.
    return int(ExportFrames(int64_t(step), fps) - ExportFrames(int64_t(step) - 1, fps));
}

FrameSpan FramesOfStep(uint64_t step, int fps, int64_t firstFrame, int64_t frames)
{
    if (step == 0 || fps <= 0)
        return {};
    FrameSpan span{ExportFrames(int64_t(step) - 1, fps), ExportFrames(int64_t(step), fps)};
    // Cutting can leave end below first, which Count takes as 0.
    span.first = std::max(span.first, firstFrame);
    if (frames >= 0)
        span.end = std::min(span.end, firstFrame + frames);
    return span;
}
