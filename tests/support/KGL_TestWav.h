#pragma once
// WAV files the tests make their songs with: 16-bit stereo PCM at 44.1 kHz, as kaplo's music decodes.
#include <cstdint>
#include <string>
#include <vector>

// The bytes of a WAV file holding `samples` (interleaved left, right).
std::vector<uint8_t> WavBytes(const std::vector<int16_t>& samples);
// Writes them to `path`; false when the file cannot be written.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples);
// `frames` stereo frames of a 440 Hz tone (both channels alike) at the given amplitude.
std::vector<int16_t> ToneSamples(size_t frames, double amplitude = 8000.0);
