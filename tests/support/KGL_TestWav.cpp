/*
 * Builds a WAV image in memory, a 44-byte header and then the samples low byte first, which
 * WriteWav puts on disk in one write; the tone maker supplies samples in the same interleaved
 * layout.
 */
#include "tests/support/KGL_TestWav.h"

#include <cmath>
#include <fstream>
#include <numbers>

std::vector<uint8_t> WavBytes(const std::vector<int16_t>& samples)
{
    const uint32_t data = uint32_t(samples.size() * 2);
    std::vector<uint8_t> bytes;
    bytes.reserve(44 + data);
    auto text = [&](const char* s) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(s[i]));
    };
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    // The RIFF size leaves out its own 8-byte start, hence 44 - 8 = 36 plus the data; 44100 frames
    // of 4 bytes make 176400 bytes a second.
    text("RIFF"), le(36 + data, 4), text("WAVE"), text("fmt "), le(16, 4), le(1, 2), le(2, 2), le(44100, 4);
    le(44100 * 4, 4), le(4, 2), le(16, 2), text("data"), le(data, 4);
    for (const int16_t s : samples)
        le(uint16_t(s), 2);
    return bytes;
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples)
{
    const std::vector<uint8_t> bytes = WavBytes(samples);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::vector<int16_t> ToneSamples(size_t frames, double amplitude)
{
    std::vector<int16_t> samples;
    samples.reserve(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        // The amplitude must stay within 32767, or the cast leaves int16_t's range.
        const auto s = int16_t(amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / 44100.0));
        samples.push_back(s);
        samples.push_back(s);
    }
    return samples;
}
