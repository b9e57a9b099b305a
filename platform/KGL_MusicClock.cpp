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

uint64_t WallMusicClock::Elapsed()
{
    const uint64_t micros = now() - startTime;
    const uint64_t frames = micros * static_cast<uint64_t>(info.rate) / 1000000u;
    return frames * static_cast<uint64_t>(info.channels) * 2;
}

void WallMusicClock::Play()
{
    const bool ended = playing && info.readable && Elapsed() >= info.lengthBytes;
    if (!playing || ended) {
        startTime = now();
        playing = true;
    }
}

uint32_t WallMusicClock::Position()
{
    return playing ? Capped(Elapsed(), info) : 0;
}

bool VirtualMusicClock::Open(const char* path, uint32_t* length)
{
    return OpenInfo(path, length, info);
}

uint64_t VirtualMusicClock::Elapsed() const
{
    const uint64_t steps = currentStep > startStep ? currentStep - startStep : 0;
    return steps * info.BytesPerStep();
}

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

bool SystemMusic::Open(const char* path, uint32_t* length)
{
    if (mode == Mode::Virtual)
        return virtualClock.Open(path, length);
    if (mode == Mode::SoundCard) {
        if (!player.Load(path)) {
            mode = Mode::WallClock;
        } else if (!player.OpenDevice()) {
            Warn("No sound device (%s): the music is not heard, its time runs on the clock",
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

void SystemMusic::Stop()
{
    player.Stop();
    wallClock.Stop();
    virtualClock.Stop();
}
