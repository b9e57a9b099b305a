#pragma once
// Real MP3 files for the music tests, encoded with libmp3lame with its LAME tag
// written over the first frame, so gapless decoding knows the exact length.
#include <cstdint>
#include <string>
#include <vector>

// Writes `frames` sample frames of a tone at `rate` Hz with `channels` channels to path
// as an MP3; returns the interleaved PCM that was encoded (empty when encoding failed).
std::vector<int16_t> WriteTestMp3(const std::string& path, int rate, int channels, int frames);
// Encodes the interleaved PCM (`channels` channels at `rate` Hz) to path as an MP3; false when it failed.
bool WriteMp3OfPcm(const std::string& path, int rate, int channels, std::vector<int16_t> pcm);
