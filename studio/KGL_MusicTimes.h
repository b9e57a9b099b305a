#pragma once
// The studio's reckoning of the music playing: seconds, bytes of decoded PCM, engine steps and
// their positions, and the latest time a seek reaches.
#include "platform/KGL_MusicClock.h"

#include <cstdint>

// The bytes of a time: whole frames, rounded to the nearest.
uint64_t BytesOfSeconds(const MusicFileInfo& info, double seconds);
// The music's length in seconds; 0 when it cannot be read.
double LengthSeconds(const MusicFileInfo& info);
// The latest time a seek reaches: the music's end, or without a readable music the last
// step whose position a 32-bit position still holds.
double LatestSeconds(const MusicFileInfo& info);
// The position step `step` (from 1) is handed: (step - 1) steps of bytes, no later than the
// end of a readable music and within 32 bits.
uint32_t PositionOfStep(const MusicFileInfo& info, uint32_t step);
