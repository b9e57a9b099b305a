#pragma once
// The lines of --trace, one format for every run mode.
#include "platform/KGL_AudioPlayer.h"

#include <cstdint>

// One line of --trace for a step that fired a mark: "step S pos P event E", then the
// event's name when the event table has one.
void TraceFiredMark(uint32_t step, uint32_t position, int event);
// After a traced run on the sound card: "music ring low water L ms of C ms, ran dry D times"
// (nothing when the ring was not measured).
void TraceMusicRing(const AudioPlayer::RingWatch& watch);
