#pragma once
// kaplo --calibrate: finding the audio offset by eye and ear, without a dialog. A
// click sounds every half second and the picture flashes white on the step that
// click is due, at the offset in use, which is drawn in large digits. Left and Right
// move the offset by 5 ms until click and flash come together; Escape ends and prints
// the value to play with (--audio-offset).
#include "app/KGL_CommandLine.h"

#include <cstdint>
#include <vector>

constexpr int kCalibrationBeatMilliseconds = 500;
constexpr int kCalibrationOffsetStep = 5;  // milliseconds a key press moves the offset

// `beats` beats of `beatMilliseconds` each at `rate` Hz stereo: a short bright click
// at the start of every beat, silence between.
std::vector<int16_t> CalibrationClicks(int rate, int beats, int beatMilliseconds);
// True when a click lies in [before, now): the step that moved the position there shows it.
bool ClickBetween(uint64_t before, uint64_t now, uint64_t beatBytes);
// The offset after one key press, kept within the range --audio-offset accepts.
int NudgedOffset(int milliseconds, int direction);

// Plays the pattern in the display window until Escape or a close; the exit status.
int RunCalibration(DisplayOptions& options, const RunOptions& run);
