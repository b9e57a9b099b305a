#pragma once
// The audible position of a stream as a sound device plays it. The device's back end
// reports now and then how many bytes of this run of the stream it was handed and how
// many of those are not yet heard (its latency, as the sound server measures it or as
// estimated where nothing reports it); between reports the position runs on the clock,
// never ahead of what was handed. Positions never fall, come in whole sample frames and
// stop at the stream length, exactly. The device's thread reports, the main thread asks.
#include "common/KGL_MusicFormat.h"

#include <cstdint>
#include <mutex>

// Microseconds on the system's steady clock: the time the music clocks run on.
uint64_t SteadyMicroseconds();

// What a sound server's timing snapshot leaves unheard of the `handed` bytes written to
// a stream: when the snapshot was taken the server had read `readIndex` of them and its
// device still held `deviceBytes`; while it plays, what `elapsedBytes` (the time since
// the snapshot) plays was heard too. 0..handed.
uint64_t PendingFromSnapshot(uint64_t handed, int64_t readIndex, uint64_t deviceBytes, bool playing,
                             uint64_t elapsedBytes);

class AudioPosition {
public:
    AudioPosition() = default;
    virtual ~AudioPosition() = default;

    // A run of the stream that begins at stream byte `from` at time now (microseconds on
    // any steady clock), nothing handed yet.
    void Start(uint64_t streamLength, int bytesPerSecond, int frameBytes, uint64_t from, uint64_t now);
    // At time now the device has been handed `handed` bytes of this run (music, and the
    // silence after it), of which `pending` are not yet heard.
    void Report(uint64_t handed, uint64_t pending, uint64_t now);
    // The stream byte audible at now: from..the length, never less than the last answer.
    uint64_t Audible(uint64_t now);
    // Audible, except that past the stream's end it goes on at the stream's rate.
    uint64_t Running(uint64_t now);
    // True once the whole stream has been heard.
    bool Ended(uint64_t now) { return Audible(now) == length; }
    int BytesPerSecond() const { return rate; }

private:
    uint64_t AudibleLocked(uint64_t now);
    uint64_t BytesIn(uint64_t micros) const { return micros * static_cast<uint64_t>(rate) / 1000000u; }

    std::mutex lock;
    uint64_t length = 0;
    int rate = kMusicSecondBytes;  // bytes a second
    int frame = kMusicFrameBytes;  // bytes a sample frame
    uint64_t start = 0;     // the stream byte this run began at
    uint64_t handedTotal = 0;
    int64_t anchorHeard = 0;   // bytes of this run heard at anchorTime (negative: the first is still ahead)
    uint64_t anchorTime = 0;
    uint64_t lastAnswer = 0;
    bool ended = false;
    uint64_t endTime = 0;      // when the last byte of the stream was heard
};
