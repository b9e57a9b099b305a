/*
 * Projects occasional reports onto the clock to answer which stream byte is audible. Start sets up
 * a run, Report replaces the anchor (bytes heard at a moment), and AudibleLocked carries that
 * anchor forward at the byte rate. Audible and Running both answer through it, and one mutex
 * guards the state they share with Report.
 */
#include "platform/KGL_AudioPosition.h"

#include <algorithm>
#include <chrono>

uint64_t SteadyMicroseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t PendingFromSnapshot(uint64_t handed, int64_t readIndex, uint64_t deviceBytes, bool playing,
                             uint64_t elapsedBytes)
{
    // Signed, because the device may hold more than was read of this stream; a negative sum clamps
    // to 0 and leaves everything pending. With 1000 handed, 600 read, 200 in the device and 100
    // elapsed while playing, 500 are pending.
    const int64_t heard = readIndex - static_cast<int64_t>(deviceBytes) + (playing ? static_cast<int64_t>(elapsedBytes) : 0);
    return handed - static_cast<uint64_t>(std::clamp<int64_t>(heard, 0, static_cast<int64_t>(handed)));
}

void AudioPosition::Start(uint64_t streamLength, int bytesPerSecond, int frameBytes, uint64_t from, uint64_t now)
{
    std::lock_guard<std::mutex> guard(lock);
    length = streamLength;
    rate = std::max(bytesPerSecond, 1);
    frame = std::max(frameBytes, 1);
    start = std::min(from, length);
    handedTotal = 0;
    anchorHeard = 0;
    anchorTime = now;
    lastAnswer = start;
    ended = start == length;
    endTime = now;
}

void AudioPosition::Report(uint64_t handed, uint64_t pending, uint64_t now)
{
    std::lock_guard<std::mutex> guard(lock);
    handedTotal = handed;
    anchorHeard = static_cast<int64_t>(handed) - static_cast<int64_t>(pending);
    anchorTime = now;
}

uint64_t AudioPosition::AudibleLocked(uint64_t now)
{
    if (ended)
        return length;
    const uint64_t elapsed = now > anchorTime ? now - anchorTime : 0;
    // Never ahead of what the device was handed.
    const int64_t heard = std::clamp<int64_t>(anchorHeard + static_cast<int64_t>(BytesIn(elapsed)), 0,
                                              static_cast<int64_t>(handedTotal));
    uint64_t position = std::min(start + static_cast<uint64_t>(heard), length);
    if (position == length) {
        ended = true;
        // When the projection crossed the end; a report that came later than that moment stands.
        const int64_t toEnd = static_cast<int64_t>(length - start) - anchorHeard;
        // With 500 bytes still to go at the anchor and a rate of 1000, the end falls 500000
        // microseconds after anchorTime.
        endTime = anchorTime + static_cast<uint64_t>(std::max<int64_t>(toEnd, 0)) * 1000000u / static_cast<uint64_t>(rate);
        endTime = std::min(endTime, now);
        return length;
    }
    // Rounded only after the end test, so a length that is not a whole number of frames is still
    // reached.
    position -= position % static_cast<uint64_t>(frame);
    lastAnswer = std::max(lastAnswer, position);
    return lastAnswer;
}

uint64_t AudioPosition::Audible(uint64_t now)
{
    std::lock_guard<std::mutex> guard(lock);
    return AudibleLocked(now);
}

uint64_t AudioPosition::Running(uint64_t now)
{
    std::lock_guard<std::mutex> guard(lock);
    // Not Audible, which would lock the non-recursive mutex a second time.
    const uint64_t position = AudibleLocked(now);
    if (!ended)
        return position;
    const uint64_t past = BytesIn(now > endTime ? now - endTime : 0);
    return length + past - past % static_cast<uint64_t>(frame);
}
