#pragma once
// Which engine step a video frame shows, the one rule every part of the export uses. Frame f
// (video time f / fps, counting from 0 at the export's first step) shows the step whose 40 ms
// hold its time: step floor(f x 25 / fps) + 1. So the first n steps own the frames before
// ceil(n x fps / 25); at 50 or 60 frames a second a step repeats, and at fewer than 25 some
// steps have none.
#include <cstdint>

// The video frames that show the first `steps` steps at `fps`; 0 for no steps or no rate.
int64_t ExportFrames(int64_t steps, int fps);
// The steps before the one frame `frame` shows (so the step is this + 1).
int64_t StepsBeforeFrame(int64_t frame, int fps);
// How many video frames show step `step` (from 1 at the export's first step).
int FramesForStep(uint64_t step, int fps);

// The frames [first, end) of an export that show one step, within the frames a video holds.
struct FrameSpan {
    int64_t first = 0;
    int64_t end = 0;
    int64_t Count() const { return end > first ? end - first : 0; }
};
// The frames that show step `step` (from 1 at the export's first step), cut to the video's frames
// from `firstFrame` on, `frames` of them (negative: to no end).
FrameSpan FramesOfStep(uint64_t step, int fps, int64_t firstFrame, int64_t frames);
