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
    uint64_t lengthBytes = 0;        // what decodes
    uint64_t headerLengthBytes = 0;  // what the header promised, when the file ends before it; else 0
    std::string problem;             // why it cannot be read ("holds no MP3 stream", ...); else empty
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
// The one line a run says of its music, empty when nothing is wrong with it:
// "PATH: the music cannot be read (it holds no MP3 stream); the timeline runs without an end"
// (without the reason when the file is missing), or, for a file cut short,
// "PATH: the music ends at 0:41.600, before its header's 2:40.000".
std::string MusicNote(const char* path, const MusicFileInfo& info);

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
    if constexpr (requires { player.TakeNote(); })
        source.note = [](void* self) { return static_cast<Player*>(self)->TakeNote(); };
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
