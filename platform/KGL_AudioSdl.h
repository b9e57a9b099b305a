#pragma once
// The music through SDL's audio on its default device (ALSA, or whatever SDL_AUDIODRIVER
// names). SDL says nothing of its latency: what is not yet heard is estimated as the
// callback buffer just filled plus the one playing. A device SDL stops (its sound server
// or card went away) is lost; it is opened again at most once a second until one answers.
#include "platform/KGL_AudioOutput.h"

std::unique_ptr<AudioOutput> MakeSdlAudioOutput(std::function<uint64_t()> now);
