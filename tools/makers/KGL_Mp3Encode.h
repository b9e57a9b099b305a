#pragma once
// MP3 encoding of the production's music through libmp3lame: constant bit rate
// with the LAME tag written over the first frame, so that a gapless decoder
// gives back exactly the frames that were encoded.
#include <cstdint>
#include <vector>

// Encodes interleaved stereo 16-bit PCM; empty on an encoder failure.
std::vector<uint8_t> EncodeMp3(const std::vector<int16_t>& interleaved, int sampleRate, int kbps);
