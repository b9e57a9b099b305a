#pragma once
// Where the music is heard: a sound device that pulls the bytes it plays from the
// player, which only copies them out of its ring. Two back ends: a sound server that
// speaks the PulseAudio protocol (PulseAudio itself, or PipeWire), which says what it
// is playing at this moment; and SDL's audio (ALSA and the rest), which says nothing,
// so its latency is an estimate of what its buffers hold.
#include "common/KGL_MusicFormat.h"
#include "platform/KGL_AudioPosition.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What kaplo's streams are called in a sound server's mixer: the application "kaplo", the
// stream the production's title (set once, before a device opens; "kaplo" until then).
void NameAudioStreams(const std::string& title);
const std::string& AudioStreamTitle();
inline constexpr const char* kAudioApplicationName = "kaplo";

// How long a lost device waits between two attempts to reach a sound server again.
inline constexpr uint64_t kReconnectMicroseconds = 1000000;

struct AudioFormat {
    int rate = kMusicRate;
    int channels = kMusicChannels;
    int FrameBytes() const { return MusicFrameBytes(channels); }
    int BytesPerSecond() const { return rate * FrameBytes(); }
};

// What one pull gave: `bytes` of music (the rest is silence), and whether the run's
// music is all out, so what follows is the silence after the end.
struct AudioPulled {
    size_t bytes = 0;
    bool ended = false;
};
// Fills out with up to size bytes of music; runs on the device's thread.
using AudioPull = std::function<AudioPulled(uint8_t* out, size_t size)>;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Opens the device, paused; false with the reason in error. The device reports
    // what it holds to position, whose clock is now.
    virtual bool Open(const AudioFormat& format, AudioPull pull, AudioPosition& position, std::string& error) = 0;
    // A new run of the stream: what the device still holds is dropped where it can
    // be, and the count of bytes handed starts again from 0. Only while held.
    virtual void Restart() = 0;
    virtual void SetPlaying(bool playing) = 0;
    // Brings the position's report up to date (a server is asked; SDL reports from
    // its callback and does nothing here).
    virtual void Update() {}
    // Keeps the device from pulling until Release, so the caller may change what it pulls from.
    virtual void Hold() = 0;
    virtual void Release() = 0;
    virtual void Close() = 0;
    // True once the device stopped playing for good (its sound server went away, seen by
    // Update): it no longer pulls or reports. LostReason says why.
    virtual bool Lost() const { return false; }
    virtual std::string LostReason() const { return std::string(); }
    // When a lost device fell silent: earlier than `at` (now) for one lost without a word,
    // seen only as it stopped asking for sound; `at` for one whose loss was told at once.
    virtual uint64_t SilentSince(uint64_t at) const { return at; }
    // While lost: tries to reach a sound server again without waiting for it (a new attempt
    // at most every kReconnectMicroseconds); true once one answers, and Restart then plays on it.
    virtual bool Reconnect() { return false; }
    // How many bytes the device itself held at its last report (0 when it does not say):
    // about how long a new run takes to be heard.
    virtual uint64_t DeviceBytes() const { return 0; }
    // "sound server" or "SDL <driver>": where the sound goes, for messages.
    virtual std::string Name() const = 0;
};
