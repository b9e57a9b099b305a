#include "platform/KGL_AudioPosition.h"

#include <algorithm>
#include <chrono>

uint64_t SteadyMicroseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void AudioPosition::Start(uint64_t streamLength, int bytesPerSecond, int frameBytes,
                          uint64_t latencyBytes, uint64_t now)
{
    StartAt(0, streamLength, bytesPerSecond, frameBytes, latencyBytes, now);
}

void AudioPosition::StartAt(uint64_t startBytes, uint64_t streamLength, int bytesPerSecond, int frameBytes,
                            uint64_t latencyBytes, uint64_t now)
{
    std::lock_guard<std::mutex> guard(lock);
    length = streamLength;
    rate = std::max(bytesPerSecond, 1);
    frame = std::max(frameBytes, 1);
    latency = latencyBytes;
    handedTotal = startBytes;
    anchorBytes = static_cast<int64_t>(startBytes) - static_cast<int64_t>(latency);
    anchorTime = now;
    lastChunk = 0;
    lastAnswer = std::min(startBytes, streamLength);
}

void AudioPosition::Reanchor(uint64_t now)
{
    std::lock_guard<std::mutex> guard(lock);
    anchorTime = now;
}

void AudioPosition::Handed(uint64_t bytes, uint64_t now)
{
    std::lock_guard<std::mutex> guard(lock);
    handedTotal += bytes;
    anchorBytes = static_cast<int64_t>(handedTotal) - static_cast<int64_t>(latency);
    anchorTime = now;
    lastChunk = bytes;
}

uint64_t AudioPosition::Audible(uint64_t now)
{
    std::lock_guard<std::mutex> guard(lock);
    const uint64_t elapsed = now > anchorTime ? now - anchorTime : 0;
    const int64_t sinceAnchor =
        static_cast<int64_t>(std::min(elapsed * static_cast<uint64_t>(rate) / 1000000u, lastChunk));
    // Never ahead of what the device was given.
    const int64_t heard = std::clamp<int64_t>(anchorBytes + sinceAnchor, 0, static_cast<int64_t>(handedTotal));
    uint64_t position = std::min(static_cast<uint64_t>(heard), length);
    if (position < length)
        position -= position % static_cast<uint64_t>(frame);
    lastAnswer = std::max(lastAnswer, position);
    return lastAnswer;
}
