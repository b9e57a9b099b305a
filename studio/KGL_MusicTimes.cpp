/*
 * Converts between seconds, PCM bytes and engine steps from the music's format alone, keeping no
 * state.
 */
#include "studio/KGL_MusicTimes.h"

#include <algorithm>
#include <cmath>
#include <limits>

uint64_t BytesOfSeconds(const MusicFileInfo& info, double seconds)
{
    const uint64_t frames = static_cast<uint64_t>(std::floor(seconds * info.rate + 0.5));
    return frames * static_cast<uint64_t>(MusicFrameBytes(info.channels));
}

double LengthSeconds(const MusicFileInfo& info)
{
    return info.readable ? static_cast<double>(info.lengthBytes) / info.BytesPerSecond() : 0.0;
}

double LatestSeconds(const MusicFileInfo& info)
{
    if (LengthSeconds(info) > 0.0)
        return LengthSeconds(info);
    const double bytesPerStep = info.BytesPerStep();
    // Whole steps that fit in 32 bits, less two as a margin.
    const double steps = std::floor(std::numeric_limits<uint32_t>::max() / bytesPerStep) - 2.0;
    return steps * bytesPerStep / info.BytesPerSecond();
}

uint32_t PositionOfStep(const MusicFileInfo& info, uint32_t step)
{
    // Step 1 gives 0. The subtraction is done in 32 bits, so step 0 would wrap round to a huge
    // count and land on the upper limit.
    uint64_t position = static_cast<uint64_t>(step - 1) * info.BytesPerStep();
    if (info.readable)
        position = std::min<uint64_t>(position, info.lengthBytes);
    return static_cast<uint32_t>(std::min<uint64_t>(position, std::numeric_limits<uint32_t>::max()));
}
