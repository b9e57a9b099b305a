#pragma once
// The music's format and the engine step: every part that turns time into music positions
// (the timeline, the clocks, the main loop, the studio, the export) takes these facts from here.
// A position is a byte of decoded 16-bit PCM at the music's own rate and channel count; a file's
// own rate and channels come from the file, and the functions below derive its sizes from them.
// The engine steps 25 times a second: step k (counting from 1) stands at music time (k - 1) x 40 ms.
#include <cmath>
#include <cstdint>

inline constexpr int kMusicRate = 44100;        // the production's music, and the format assumed without a file
inline constexpr int kMusicChannels = 2;
inline constexpr int kMusicSampleBytes = 2;     // 16-bit samples
inline constexpr int kStepsPerSecond = 25;
inline constexpr uint32_t kStepMilliseconds = 1000 / kStepsPerSecond;
inline constexpr double kStepSeconds = 1.0 / kStepsPerSecond;

constexpr int MusicFrameBytes(int channels) { return channels * kMusicSampleBytes; }
constexpr int MusicSecondBytes(int rate, int channels) { return rate * MusicFrameBytes(channels); }
// One step (40 ms) of decoded music.
constexpr uint32_t MusicStepBytes(int rate, int channels)
{
    return static_cast<uint32_t>(MusicSecondBytes(rate, channels) / kStepsPerSecond);
}

inline constexpr int kMusicFrameBytes = MusicFrameBytes(kMusicChannels);               // 4
inline constexpr int kMusicSecondBytes = MusicSecondBytes(kMusicRate, kMusicChannels); // 176,400
inline constexpr uint32_t kMusicStepBytes = MusicStepBytes(kMusicRate, kMusicChannels); // 7,056

// Steps in `seconds` of music, rounded to the nearest whole step.
inline int64_t StepsIn(double seconds) { return std::llround(seconds * kStepsPerSecond); }

// The music time step k stands at, in seconds.
constexpr double StepTime(uint32_t step) { return static_cast<double>(step - 1) * kStepSeconds; }

// The position step k polls: (k - 1) steps of the music's bytes.
constexpr uint64_t StepPosition(uint32_t step, uint32_t bytesPerStep)
{
    return static_cast<uint64_t>(step - 1) * bytesPerStep;
}

// A run started at `startSeconds` draws step k once k's time has reached the start.
inline bool StepIsDrawn(uint32_t step, double startSeconds)
{
    const double stepMilliseconds = static_cast<double>(step - 1) * kStepMilliseconds;
    return stepMilliseconds >= startSeconds * 1000.0;
}

// The first step a run started at `startSeconds` draws: ceil(T x 25) + 1, the steps before it
// run undrawn.
inline uint32_t FirstDrawnStep(double startSeconds)
{
    if (!(startSeconds > 0.0))
        return 1;
    if (startSeconds * kStepsPerSecond >= 4e9)
        return UINT32_MAX;  // beyond any music a 32-bit position holds
    uint32_t step = static_cast<uint32_t>(std::ceil(startSeconds * kStepsPerSecond)) + 1;
    // The rule is the comparison above; the rounded guess is nudged onto it.
    while (step > 1 && StepIsDrawn(step - 1, startSeconds))
        --step;
    while (!StepIsDrawn(step, startSeconds))
        ++step;
    return step;
}
