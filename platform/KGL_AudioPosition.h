#pragma once
// The audible position of a stream played through an audio callback: bytes handed to
// the device minus what the device still holds (its buffered latency), interpolated
// on the clock between callbacks, never decreasing, and exactly the stream length
// once the stream has played out. The callback thread reports, the main thread asks.
#include <cstdint>
#include <mutex>

// Microseconds on the system's steady clock: the time the music clocks run on.
uint64_t SteadyMicroseconds();

class AudioPosition {
public:
    AudioPosition() = default;
    virtual ~AudioPosition() = default;

    // A new playback from 0 at time now (microseconds on any steady clock).
    // latencyBytes: what the device buffers before a handed byte is heard.
    void Start(uint64_t streamLength, int bytesPerSecond, int frameBytes, uint64_t latencyBytes,
               uint64_t now);
    // The same from startBytes into the stream: the position never answers less than it.
    void StartAt(uint64_t startBytes, uint64_t streamLength, int bytesPerSecond, int frameBytes,
                 uint64_t latencyBytes, uint64_t now);
    // The clock starts again from now, as after a pause: no time passed while nothing played.
    void Reanchor(uint64_t now);
    // The callback handed `bytes` more to the device (music or the silence after it) at time now.
    void Handed(uint64_t bytes, uint64_t now);
    // What is audible at time now: 0..the stream length, never less than the last answer.
    uint64_t Audible(uint64_t now);
    // True once the whole stream has been heard.
    bool Ended(uint64_t now) { return Audible(now) == length; }

private:
    std::mutex lock;
    uint64_t length = 0;
    int rate = 176400;      // bytes a second
    int frame = 4;          // bytes a sample frame
    uint64_t latency = 0;
    uint64_t handedTotal = 0;
    int64_t anchorBytes = 0;   // audible bytes at anchorTime (negative: nothing heard yet)
    uint64_t anchorTime = 0;
    uint64_t lastChunk = 0;    // bytes of the last callback: how far interpolation may run ahead
    uint64_t lastAnswer = 0;
};
