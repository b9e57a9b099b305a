#include "platform/KGL_AudioSdl.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
constexpr int kDeviceFrames = 1024;  // sample frames per callback (23 ms at 44.1 kHz)
constexpr int kDeviceBuffers = 2;    // what the device holds: the buffer just filled and the one playing
// A device that asks for nothing this long while it plays has lost its sound server (SDL's
// PipeWire driver keeps saying it plays): longer than a just-started server takes to ask for
// a new stream's first sound.
constexpr uint64_t kStalledDeviceMicroseconds = 2000000;
// Once it has been asking, a device of a driver that never says its server died (SDL's
// pipewire) is lost after this long without a request: ten of its buffers missed, so the
// pictures stand still a moment only, while a busy machine's late request is not taken for it.
constexpr uint64_t kStalledPlayingDeviceMicroseconds = 250000;

class SdlAudioOutput : public AudioOutput {
public:
    explicit SdlAudioOutput(std::function<uint64_t()> clock) : now(std::move(clock)) {}
    ~SdlAudioOutput() override { Close(); }

    bool Open(const AudioFormat& format, AudioPull puller, AudioPosition& where, std::string& error) override
    {
        // Read by SDL's sound server drivers (PulseAudio, PipeWire) as they connect and open a stream.
        SDL_SetHint(SDL_HINT_APP_NAME, kAudioApplicationName);
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kAudioApplicationName);
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, AudioStreamTitle().c_str());
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = SDL_GetError();
            return false;
        }
        opened = format;
        pull = std::move(puller);
        position = &where;
        if (!OpenDevice(error)) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        const char* driver = SDL_GetCurrentAudioDriver();
        name = std::string("SDL ") + (driver ? driver : "audio");
        silentOnLoss = driver && std::strcmp(driver, "pipewire") == 0;
        return true;
    }

    // SDL stops a device whose sound server or card went away for good (it is neither
    // playing nor paused any more); a device that claims to play but has not asked for sound
    // for kStalledDeviceMicroseconds is as lost. From then on it is lost until a reopen works.
    bool Lost() const override
    {
        return subsystemOpen && (device == 0 || SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED || Stalled());
    }
    std::string LostReason() const override
    {
        return stalledWhenLost || Stalled() ? "SDL's device stopped asking for sound while it played"
                                            : "SDL stopped its device";
    }

    uint64_t SilentSince(uint64_t at) const override { return Stalled() ? std::min(lastAsked.load(), at) : at; }

    // Opens the default device again, at most once a second; it opens paused, and
    // Restart with SetPlaying then play on it.
    bool Reconnect() override
    {
        if (!Lost())
            return true;
        const uint64_t at = now();
        if (at < nextAttempt)
            return false;
        nextAttempt = at + kReconnectMicroseconds;
        stalledWhenLost = stalledWhenLost || Stalled();
        playing = false;
        if (device)
            SDL_CloseAudioDevice(device);
        device = 0;
        std::string error;
        return OpenDevice(error);
    }

    // A new run (the player held the device while it made it): its requests are counted anew.
    void Restart() override
    {
        handed = 0;
        asks = 0;
    }
    void SetPlaying(bool play) override
    {
        if (!device)
            return;
        if (play && !playing) {
            lastAsked = now();  // the wait for its first request starts now
            asks = 0;
        }
        playing = play;
        SDL_PauseAudioDevice(device, play ? 0 : 1);
    }
    void Hold() override
    {
        if (device)
            SDL_LockAudioDevice(device);
    }
    void Release() override
    {
        if (device)
            SDL_UnlockAudioDevice(device);
    }
    void Close() override
    {
        if (!subsystemOpen)
            return;
        if (device)
            SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device = 0;
        subsystemOpen = false;
    }
    std::string Name() const override { return name; }

private:
    // The default device in the format Open was given, paused; false (SDL's words in error) when it does not open.
    bool OpenDevice(std::string& error)
    {
        SDL_AudioSpec wanted{};
        wanted.freq = opened.rate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = static_cast<Uint8>(opened.channels);
        wanted.samples = kDeviceFrames;
        wanted.callback = Callback;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (device == 0) {
            error = SDL_GetError();
            return false;
        }
        stalledWhenLost = false;
        asks = 0;
        subsystemOpen = true;
        // SDL converts our format to the device's; its buffer counts in our frames.
        latencyBytes = static_cast<uint64_t>(obtained.samples) * static_cast<uint64_t>(opened.FrameBytes()) * kDeviceBuffers;
        return true;
    }

    static void Callback(void* self, uint8_t* out, int size)
    {
        static_cast<SdlAudioOutput*>(self)->Fill(out, static_cast<size_t>(size));
    }

    // Music from the player, silence for the rest. Silence put in for music that was not
    // ready is not counted as handed, so the position waits for the music it stands for.
    void Fill(uint8_t* out, size_t size)
    {
        lastAsked = now();
        ++asks;
        const AudioPulled pulled = pull(out, size);
        std::memset(out + pulled.bytes, 0, size - pulled.bytes);
        const bool firstOfRun = handed == 0;
        handed += pulled.ended ? size : pulled.bytes;
        // A device asks for its first buffer before it plays anything (a sound server
        // just started takes a second or more to play a new stream): only its second
        // request says the first buffer is on its way out.
        if (!firstOfRun)
            position->Report(handed, latencyBytes, now());
    }

    // Playing, and no request for sound came for kStalledDeviceMicroseconds, or for
    // kStalledPlayingDeviceMicroseconds once a driver that never says so has been asking.
    bool Stalled() const
    {
        const uint64_t limit = silentOnLoss && asks.load() >= 2 ? kStalledPlayingDeviceMicroseconds : kStalledDeviceMicroseconds;
        return playing && device != 0 && now() - lastAsked.load() > limit;
    }

    std::function<uint64_t()> now;
    bool playing = false;                 // told to play (SetPlaying)
    std::atomic<uint64_t> lastAsked{0};   // when the device last asked for sound, or was told to play
    std::atomic<uint32_t> asks{0};        // requests since it was opened or told to play
    bool stalledWhenLost = false;         // the device was lost by stalling, not stopped by SDL
    bool silentOnLoss = false;            // the driver never stops a device whose server died
    AudioPull pull;
    AudioPosition* position = nullptr;
    AudioFormat opened;
    SDL_AudioDeviceID device = 0;
    bool subsystemOpen = false;  // a device was opened; Close quits SDL's audio
    uint64_t nextAttempt = 0;    // no reopen before this time (microseconds)
    uint64_t latencyBytes = 0;
    uint64_t handed = 0;  // bytes of this run handed to SDL
    std::string name = "SDL audio";
};
} // namespace

std::unique_ptr<AudioOutput> MakeSdlAudioOutput(std::function<uint64_t()> now)
{
    return std::make_unique<SdlAudioOutput>(std::move(now));
}
