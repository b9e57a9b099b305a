#pragma once
// The music: plays the soundtrack and answers where it is (the timeline's clock) and
// whether it has reached its end. The engine never reads a clock or talks to a sound
// device itself: the platform hands it a MusicSource (the sound card, the wall clock,
// or the virtual clock of headless runs).
#include "common/KGL_MusicSource.h"

#include <cstdint>

class SoundSys {
public:
    SoundSys() = default;
    virtual ~SoundSys() = default;

    // The platform's player; must be handed in before PlayStream (without one the
    // position stays 0 and the music never ends).
    void UseSource(const MusicSource& musicSource) { source = musicSource; }

    // Opens the file and plays it as a stream from the start; lowers restarted.
    void PlayStream(const char* path);
    // The music position; 0 when no stream was started.
    uint32_t GetPosition();
    // 1 when the position equals the stream length and loopMusic is off; with loopMusic
    // the stream plays again instead, restarted goes up and the answer is 0.
    uint8_t CheckEnd();
    // Frees the stream and the device.
    void Stop();

    uint32_t StreamLength() const { return streamLength; }
    bool HasEnd() const { return streamEnds; }

    uint8_t loopMusic = 0;  // restart at the end instead of reporting it
    uint8_t restarted = 0;  // raised by CheckEnd when it restarted the stream

    static constexpr int kStreamKind = 0;  // the kind of music PlayStream plays

private:

    MusicSource source;
    int kind = kStreamKind;
    bool playing = false;      // PlayStream ran and Stop did not
    bool streamEnds = false;   // the file was read: streamLength is its end
    uint32_t streamLength = 0;
};
