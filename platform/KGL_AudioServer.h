#pragma once
// The music through a sound server that speaks the PulseAudio protocol (PulseAudio
// itself, or PipeWire's pulse server), with libpulse. The server knows which sample it
// is playing this moment, through whatever buffers lie between (a Bluetooth headset,
// a network sink, a user's latency setting): its stream latency is what the position
// subtracts. Pausing corks the stream, so the position stops on the sample heard.
#include "platform/KGL_AudioOutput.h"

// Open fails at once when no server answers (the server is never started for us).
std::unique_ptr<AudioOutput> MakeServerAudioOutput(std::function<uint64_t()> now);
