#pragma once
// What the clocks know of the music file, the engine's MusicSource over any of them, and the
// wall clock: the position in real time, ending at the music's length, for a run with no
// sound device, sound off or --no-sound. The choice among the clocks is the run's
// (run/KGL_RunMusic).
#include "common/KGL_MusicFormat.h"
#include "common/KGL_MusicSource.h"

#include <cstdint>
#include <functional>
#include <string>

// What the clocks need to know of the music file.
struct MusicFileInfo {
    bool readable = false;
    int rate = kMusicRate;
    int channels = kMusicChannels;
    uint64_t lengthBytes = 0;
    int BytesPerSecond() const { return MusicSecondBytes(rate, channels); }
    uint32_t BytesPerStep() const { return MusicStepBytes(rate, channels); }  // 40 ms
    // A running position: capped at the length when the file gave one, else its low 32 bits.
    uint32_t Capped(uint64_t bytes) const;
};

// Reads the MP3 at path for its format and decoded length; readable is false (and the
// format 44.1 kHz stereo) when it cannot be read.
MusicFileInfo ReadMusicInfo(const char* path);
// ReadMusicInfo into info, its length (the low 32 bits) into *length when given; true when readable.
bool OpenMusicInfo(const char* path, uint32_t* length, MusicFileInfo& info);

// Binds one of the players below to the engine's MusicSource.
template <class Player>
MusicSource MusicSourceOf(Player& player)
{
    MusicSource source;
    source.context = &player;
    source.open = [](void* self, const char* path, uint32_t* length) {
        return static_cast<Player*>(self)->Open(path, length);
    };
    source.play = [](void* self) { static_cast<Player*>(self)->Play(); };
    source.position = [](void* self) { return static_cast<Player*>(self)->Position(); };
    source.stop = [](void* self) { static_cast<Player*>(self)->Stop(); };
    return source;
}

// The position in real time from the moment of Play.
class WallMusicClock {
public:
    // now: microseconds on a steady clock (the system's when empty).
    explicit WallMusicClock(std::function<uint64_t()> now = {});
    virtual ~WallMusicClock() = default;

    bool Open(const char* path, uint32_t* length);
    void Open(const MusicFileInfo& music) { info = music; }
    void Play();           // from 0, or again from 0 once ended; a paused clock resumes
    uint32_t Position();   // min(elapsed, length) in whole sample frames; no cap without a file
    void Stop() { playing = paused = false; }
    void Pause();          // the position stops where it is
    void Resume();
    bool Paused() const { return paused; }
    // The position becomes sample frame `sample` at once and runs on from there (or
    // waits there while paused, or before Play).
    void SeekToSample(uint64_t sample);

private:
    uint64_t Elapsed();
    uint64_t MicrosecondsOf(uint64_t sample) const;

    std::function<uint64_t()> now;
    MusicFileInfo info;
    uint64_t startTime = 0;
    uint64_t pausedElapsed = 0;  // microseconds from the start at the pause
    bool playing = false;
    bool paused = false;
};
