/*
 * Serves samples out of memory through one byte cursor: the constructor trims them to whole
 * frames, Read advances the cursor and SeekToFrame places it.
 */
#include "platform/KGL_PcmStream.h"

#include <algorithm>
#include <cstring>

MemoryPcm::MemoryPcm(std::vector<int16_t> pcm, int sampleRate, int channelCount)
    : samples(std::move(pcm)), rate(std::max(sampleRate, 1)), channels(std::clamp(channelCount, 1, 2))
{
    samples.resize(samples.size() - samples.size() % static_cast<size_t>(channels));
}

size_t MemoryPcm::Read(uint8_t* out, size_t size)
{
    const size_t length = static_cast<size_t>(LengthBytes());
    // Whole frames only, capped at what is left: 10 bytes asked of a stereo stream give 8, and 0
    // at the end.
    size = std::min(size - size % static_cast<size_t>(FrameBytes()), length - cursor);
    std::memcpy(out, reinterpret_cast<const uint8_t*>(samples.data()) + cursor, size);
    cursor += size;
    return size;
}

bool MemoryPcm::SeekToFrame(uint64_t frame)
{
    cursor = static_cast<size_t>(std::min<uint64_t>(frame * static_cast<uint64_t>(FrameBytes()), LengthBytes()));
    return true;
}
