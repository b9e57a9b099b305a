/*
 * Tells how far the music has got, in bytes of decoded audio, from the sound card, from real time
 * or from the engine's step count. SystemMusic forwards each call to the source its mode selects,
 * and Open may change that mode when the card cannot be used. Both clocks keep only a starting
 * point and work out the position on demand, capped at the file's length when it is known.
 */
#include "platform/KGL_MusicClock.h"

#include "common/KGL_Messages.h"
#include "platform/KGL_AudioDecoder.h"

#include <algorithm>

namespace {
// A running position: capped at the length when the file gave one, else the low 32 bits.
uint32_t Capped(uint64_t bytes, const MusicFileInfo& info)
{
    if (info.readable)
        bytes = std::min(bytes, info.lengthBytes);
    return static_cast<uint32_t>(bytes);
}

// The length is written even on failure, as 0, and info then holds the default format, so a clock
// can run without a file.
bool OpenInfo(const char* path, uint32_t* length, MusicFileInfo& info)
{
    info = ReadMusicInfo(path);
    if (length)
        *length = static_cast<uint32_t>(info.lengthBytes);
    return info.readable;
}
} // namespace

MusicFileInfo ReadMusicInfo(const char* path)
{
    MusicFileInfo info;
    Mp3Decoder decoder;
    if (!decoder.OpenFile(path))
        return info;
    info.readable = true;
    info.rate = decoder.Rate();
    info.channels = decoder.Channels();
    info.lengthBytes = decoder.LengthBytes();
    return info;
}

WallMusicClock::WallMusicClock(std::function<uint64_t()> clock)
    : now(clock ? std::move(clock) : SteadyMicroseconds)
{
}

bool WallMusicClock::Open(const char* path, uint32_t* length)
{
    return OpenInfo(path, length, info);
}

// Rounds down to whole sample frames before turning them into bytes, so a position does not fall
// inside a frame: 1.5 s at 44100 Hz is 66150 frames.
uint64_t WallMusicClock::Elapsed()
{
    const uint64_t micros = paused ? pausedElapsed : now() - startTime;
    const uint64_t frames = micros * static_cast<uint64_t>(info.rate) / 1000000u;
    return frames * static_cast<uint64_t>(MusicFrameBytes(info.channels));
}

// The inverse of Elapsed's division. At 44100 Hz frame 1 starts at 22.7 microseconds: 23 reads
// back as frame 1, while 22 would read back as frame 0.
uint64_t WallMusicClock::MicrosecondsOf(uint64_t sample) const
{
    const uint64_t rate = static_cast<uint64_t>(std::max(info.rate, 1));
    return (sample * 1000000u + rate - 1) / rate;  // rounded up, so the frame is reached
}

void WallMusicClock::Play()
{
    if (paused) {
        Resume();
        return;
    }
    // Without a readable file there is no end, so a second Play leaves the running clock alone.
    const bool ended = playing && info.readable && Elapsed() >= info.lengthBytes;
    if (!playing || ended) {
        startTime = now();
        playing = true;
    }
}

void WallMusicClock::Pause()
{
    if (!playing || paused)
        return;
    pausedElapsed = now() - startTime;
    paused = true;
}

void WallMusicClock::Resume()
{
    if (!paused)
        return;
    // Moves the start so that the pause does not count: paused at 2 s and resumed when the clock
    // shows 10 s, the start becomes 8 s.
    startTime = now() - pausedElapsed;
    paused = false;
}

void WallMusicClock::SeekToSample(uint64_t sample)
{
    // A target past the end lands on the end; the length is turned from bytes into frames for the
    // comparison.
    if (info.readable)
        sample = std::min(sample, info.lengthBytes / static_cast<uint64_t>(std::max(MusicFrameBytes(info.channels), 1)));
    const uint64_t micros = MicrosecondsOf(sample);
    // A seek before Play leaves the clock paused at the target, so that Play resumes from there
    // instead of starting at 0.
    if (!playing) {
        playing = true;
        paused = true;
    }
    // While running, the start is moved instead. If micros is more than now(), the unsigned start
    // wraps, and the subtraction in Elapsed wraps it back.
    if (paused)
        pausedElapsed = micros;
    else
        startTime = now() - micros;
}

uint32_t WallMusicClock::Position()
{
    return playing ? Capped(Elapsed(), info) : 0;
}

bool VirtualMusicClock::Open(const char* path, uint32_t* length)
{
    return OpenInfo(path, length, info);
}

// Steps completed since Play, so the starting step itself gives 0; 25 steps later it is 25 * 40
// ms, one second.
uint64_t VirtualMusicClock::Elapsed() const
{
    const uint64_t steps = currentStep > startStep ? currentStep - startStep : 0;
    return steps * info.BytesPerStep();
}

// Calling it in mid-stream changes nothing; only a stopped or ended stream takes the current step
// as its new start.
void VirtualMusicClock::Play()
{
    const bool ended = playing && info.readable && Elapsed() >= info.lengthBytes;
    if (!playing || ended) {
        startStep = currentStep;
        playing = true;
    }
}

uint32_t VirtualMusicClock::Position()
{
    return playing ? Capped(Elapsed(), info) : 0;
}

SystemMusic::SystemMusic(Mode chosen) : mode(chosen) {}

// A fallback changes the mode itself, so later calls go to the wall clock and a later Open does
// not try the card again. A file the player cannot load falls back without a message from here;
// the wall clock then reads the file for itself.
bool SystemMusic::Open(const char* path, uint32_t* length)
{
    if (mode == Mode::Virtual)
        return virtualClock.Open(path, length);
    if (mode == Mode::SoundCard) {
        if (!player.Load(path)) {
            mode = Mode::WallClock;
        } else if (!player.OpenDevice()) {
            Warn("kaplo: no sound device (%s); the music is not heard and its time runs on the clock",
                 player.Error());
            player.Stop();
            mode = Mode::WallClock;
        } else {
            if (length)
                *length = static_cast<uint32_t>(player.LengthBytes());
            return true;
        }
    }
    return wallClock.Open(path, length);
}

void SystemMusic::Play()
{
    switch (mode) {
    case Mode::SoundCard: player.Play(); break;
    case Mode::WallClock: wallClock.Play(); break;
    case Mode::Virtual: virtualClock.Play(); break;
    }
}

uint32_t SystemMusic::Position()
{
    switch (mode) {
    case Mode::SoundCard: return player.Position();
    case Mode::WallClock: return wallClock.Position();
    case Mode::Virtual: return virtualClock.Position();
    }
    return 0;
}

void SystemMusic::Pause()
{
    if (mode == Mode::SoundCard)
        player.Pause();
    else if (mode == Mode::WallClock)
        wallClock.Pause();
}

void SystemMusic::Resume()
{
    if (mode == Mode::SoundCard)
        player.Resume();
    else if (mode == Mode::WallClock)
        wallClock.Resume();
}

void SystemMusic::SeekToSample(uint64_t sample)
{
    if (mode == Mode::SoundCard)
        player.SeekToSample(sample);
    else if (mode == Mode::WallClock)
        wallClock.SeekToSample(sample);
}

bool SystemMusic::Paused() const
{
    if (mode == Mode::SoundCard)
        return player.Paused();
    return mode == Mode::WallClock && wallClock.Paused();
}

// Stops the three sources whatever the mode, since Open may have switched it.
void SystemMusic::Stop()
{
    player.Stop();
    wallClock.Stop();
    virtualClock.Stop();
}
